// Batch mode: the real executable with standard input from a pipe.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

struct Output {
    std::string out;
    int status = -1;
};

// Feeds input to kestrel through a pipe, in the directory dir, and returns its standard output.
// A run that waits for the keyboard is ended by the timeout, which fails the status check.
Output runKestrel(const std::string& input, const fs::path& dir, const std::string& args = "") {
    fs::path in = dir / "stdin.txt";
    std::ofstream(in, std::ios::binary) << input;
    std::string command = "cd '" + dir.string() + "' && cat stdin.txt | timeout 20 '" KESTREL_BINARY "' " + args;
    Output run;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
    int status = pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct BatchTest : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("kestrel-batch-" + std::to_string(::getpid()));
    BatchTest() { fs::create_directories(dir); }
    ~BatchTest() override { fs::remove_all(dir); }

    // What followed the banner.
    static std::string afterBanner(const std::string& out) {
        const std::string end = "\nUse \"H\" for help.\n";
        size_t at = out.find(end);
        return at == std::string::npos ? "(no banner) " + out : out.substr(at + end.size());
    }
};

TEST_F(BatchTest, EchoesEachLineAfterThePromptAndQuits) {
    Output r = runKestrel("calc 1+2*3\nxyz\nq\nxyz\n", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Kestrel 16F84A", 0), 0u) << r.out;
    std::string rest = afterBanner(r.out);
    EXPECT_EQ(rest.rfind(">calc 1+2*3\n", 0), 0u) << rest;
    const std::string tail = ">xyz\n   command?\n>q\n";
    ASSERT_GE(rest.size(), tail.size()) << rest;
    EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail) << rest;
}

TEST_F(BatchTest, EndOfInputActsAsQuit) {
    // The last line has no line end; a CR before the line feed is not part of the line.
    Output r = runKestrel("xyz\r\n; " + std::string(200, 'x'), dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterBanner(r.out), ">xyz\n   command?\n>; " + std::string(125, 'x') + "\n>\n");
}

TEST_F(BatchTest, KeyWaitsDoNotBlock) {
    std::ofstream(dir / "p.scr", std::ios::binary) << "pause\n; after\n";
    Output r = runKestrel("input p.scr\n", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterBanner(r.out),
              ">input p.scr\n>pause\nPress any key to continue, Esc to quit...\n>; after\n>\n");
}

TEST_F(BatchTest, ScriptArgumentRunsBeforeStandardInput) {
    std::ofstream(dir / "s.scr", std::ios::binary) << "; from the script\r\n";
    Output r = runKestrel("; from the pipe\n", dir, "-s.scr");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterBanner(r.out), ">; from the script\n>; from the pipe\n>\n");
}

TEST_F(BatchTest, LogHoldsTheSessionText) {
    Output r = runKestrel("output session.log\nxyz\noutput\n", dir);
    EXPECT_EQ(r.status, 0);
    std::ifstream log(dir / "session.log", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, ">xyz\n   command?\n>output\n");
}

}  // namespace
}  // namespace kestrel::test

// Batch mode: the real executable with standard input from a pipe.
#include <gtest/gtest.h>

#include <sys/stat.h>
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

// Runs a shell command and returns its standard output and exit status.
Output capture(const std::string& command) {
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

// Feeds input to kestrel through a pipe, in the directory dir, and returns its standard output.
// A run that waits for the keyboard is ended by the timeout, which fails the status check.
// limits: shell commands run first, such as a ulimit.
Output runKestrel(const std::string& input, const fs::path& dir, const std::string& args = "",
                  const std::string& limits = "") {
    fs::path in = dir / "stdin.txt";
    std::ofstream(in, std::ios::binary) << input;
    return capture("cd '" + dir.string() + "' && " + limits + " cat stdin.txt | timeout 20 '" KESTREL_BINARY "' " + args);
}

// The same with standard input from a shell redirection, such as "< /dev/zero"; input that is
// read for ever meets the timeout.
Output runKestrelFrom(const std::string& redirection, const fs::path& dir) {
    return capture("cd '" + dir.string() + "' && timeout 20 '" KESTREL_BINARY "' " + redirection);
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
    Output r = runKestrel("xyz\r\ncalc 2", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterBanner(r.out), ">xyz\n   command?\n>calc 2\n0002\n>\n");
}

// A line may be as long as the editor takes, 127 characters (a CR before its line feed not
// counted); a longer one is refused and skipped to its line feed, however long, and the input goes
// on after it.
TEST_F(BatchTest, LinesTooLongAreRefusedAndSkipped) {
    const std::string longest = std::string("; ").append(125, 'x');
    const std::string refused = "line too long (at most 127 characters)\n";
    Output r = runKestrel(std::string(1 << 20, 'a') + "\n" + longest + "\r\n" + longest + "y\ncalc 1\nq\n", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterBanner(r.out), std::string(">").append(127, 'a') + "\n" + refused + ">" + longest + "\n>" + longest +
                                      "\n" + refused + ">calc 1\n0001\n>q\n");

    // The last line, without a line end.
    r = runKestrel("calc 1\n" + std::string(200, 'b'), dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterBanner(r.out), ">calc 1\n0001\n>" + std::string(127, 'b') + "\n" + refused + ">\n");
}

// No command line holds a NUL byte: input with one is not command text, and may never end a line
// (/dev/zero), so reading ends there as at the end of input.
TEST_F(BatchTest, ANulByteEndsTheInput) {
    const std::string stopped = "NUL byte in the input: not command text, read no further\n";
    Output r = runKestrel(std::string("calc 1\ncalc\0 2\ncalc 3\n", 22), dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterBanner(r.out), ">calc 1\n0001\n>calc\n" + stopped);

    r = runKestrelFrom("< /dev/zero", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterBanner(r.out), ">\n" + stopped);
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

// A FIFO, a device or a directory is refused by every command that names a file, at once: none
// of them may wait for a writer or a reader that never comes.
TEST_F(BatchTest, SpecialFilesAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "sub");
    Output r = runKestrel("load fifo\ninput fifo\ninput /dev/zero\nbrowse fifo\noutput fifo\n"
                          "save fifo\ncreate fifo\nhex fifo\nsave sub\nhex /dev/null\nstimulus fifo\n"
                          "i2c 2416 b6 b7 fifo\n",
                          dir, "-fifo");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterBanner(r.out),
              "fifo not found! (not a regular file)\n"
              ">load fifo\n    fifo not found! (not a regular file)\n>input fifo\nfifo not found! (not a regular file)\n"
              ">input /dev/zero\n/dev/zero not found! (not a regular file)\n"
              ">browse fifo\n           name? (not a regular file)\n>output fifo\n       name? (not a regular file)\n"
              ">save fifo\nunable to create fifo\n"
              ">create fifo\nunable to create fifo\n>hex fifo\nunable to create fifo\n"
              ">save sub\nunable to create sub\n>hex /dev/null\nunable to create /dev/null\n"
              ">stimulus fifo\n             cannot find stimulus file (not a regular file)\n"
              ">i2c 2416 b6 b7 fifo\nfifo not found (not a regular file)\n>\n");
}

// Past a file-size limit a write fails short and is reported; the signal of the limit does not
// end Kestrel, and the file being replaced keeps its bytes.
TEST_F(BatchTest, AFileSizeLimitIsAWriteError) {
    Output first = runKestrel("save old.pic\n", dir);
    ASSERT_EQ(first.status, 0);
    std::ifstream saved(dir / "old.pic", std::ios::binary);
    const std::string old((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    ASSERT_EQ(old.size(), 6512u);
    Output r = runKestrel("r 3 1f\nsave old.pic\ny\ncalc 2\n", dir, "", "ulimit -f 2;");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterBanner(r.out), ">r 3 1f\n>save old.pic\nold.pic already exists. Overwrite it (Y/N)? y\n"
                                  "Cannot write to file\n>calc 2\n0002\n>\n");
    std::ifstream kept(dir / "old.pic", std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()) == old);
}

// The soft UART examples are written for a 4 MHz clock.
const std::string exampleDir = KESTREL_SOURCE_DIR "/examples/";

TEST_F(BatchTest, ReceivedTextFollowsTheRunOnStandardOutput) {
    Output r = runKestrel("frequency 4M\nsoftuart b1 9600 8n1\ng ic=30000\nq\n", dir, exampleDir + "uart_hello.hex");
    EXPECT_EQ(r.status, 0);
    std::string rest = afterBanner(r.out);
    EXPECT_EQ(rest.rfind(">frequency 4M\n>softuart b1 9600 8n1\n>g ic=30000\nHello from the PIC16F84A!\r\n"
                         "Breakpoint: Instruction count\n",
                         0),
              0u)
        << rest;
}

TEST_F(BatchTest, UartOptionsFeedTheProgramAFileAndWriteWhatItSends) {
    const std::string line = "echo, echo\r\n";
    std::ofstream(dir / "in.txt", std::ios::binary) << line;
    const std::string input = "frequency 4M\nsoftuart b1 9600 8n1 b0 9600 8n1\ng ic=10000\nq\n";
    Output r = runKestrel(input, dir, "--uart-in in.txt --uart-out out.txt " + exampleDir + "uart_echo.hex");
    EXPECT_EQ(r.status, 0);
    std::ifstream out(dir / "out.txt", std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>()), line);
    std::string rest = afterBanner(r.out);
    EXPECT_EQ(rest.find("echo"), std::string::npos) << rest;  // the file takes the text

    // "-" writes the bytes to standard output as they are.
    r = runKestrel(input, dir, "--uart-out - --uart-in in.txt " + exampleDir + "uart_echo.hex");
    rest = afterBanner(r.out);
    EXPECT_NE(rest.find(">g ic=10000\n" + line + "Breakpoint: Instruction count\n"), std::string::npos) << rest;
}

// Serial output that cannot reach its file is reported once, where the run ends, and fails the
// session. Under a file-size limit of 0 every write fails (SIGXFSZ is ignored).
TEST_F(BatchTest, AUartOutputFileThatCannotBeWrittenFailsTheSession) {
    const std::string input = "frequency 4M\nsoftuart b1 9600 8n1\ng ic=30000\ng ic=30000\nq\n";
    Output r = runKestrel(input, dir, "--uart-out out.txt " + exampleDir + "uart_hello.hex", "ulimit -f 0;");
    EXPECT_EQ(r.status, 1);
    std::string rest = afterBanner(r.out);
    EXPECT_EQ(rest.rfind(">frequency 4M\n>softuart b1 9600 8n1\n>g ic=30000\n"
                         "cannot write out.txt: File too large; serial output to it stopped\n"
                         "Breakpoint: Instruction count\n",
                         0),
              0u)
        << rest;
    const size_t second = rest.find(">g ic=30000\n", rest.find(">g ic=30000\n") + 1);
    ASSERT_NE(second, std::string::npos) << rest;
    EXPECT_EQ(rest.find("serial output to it stopped", second), std::string::npos) << rest;
    EXPECT_EQ(fs::file_size(dir / "out.txt"), 0u);

    // "-" is standard output: a full one fails the session with its own message.
    std::ofstream(dir / "in.txt", std::ios::binary) << input;
    std::string command = "cd '" + dir.string() + "' && timeout 20 '" KESTREL_BINARY "' --uart-out - " + exampleDir +
                          "uart_hello.hex < in.txt > /dev/full 2> err.txt";
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream err(dir / "err.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>()),
              "kestrel: cannot write standard output: No space left on device\n");
}

// A start-up option that cannot be taken as given ends Kestrel with status 2 and its message, before
// the banner, the load or any command: a mistyped limit must not leave a CI job running for ever.
TEST_F(BatchTest, ABadStartUpOptionEndsKestrelBeforeAnythingRuns) {
    // A FIFO would wait for its other end, in the middle of a run.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "sub");
    std::ofstream(dir / "prog.hex") << ":00000001FF\n";
    std::ofstream(dir / "run.scr") << "calc 5\n";
    const std::string limit = "--max-run-seconds needs a number of seconds from 1 to 1000000\n";
    struct Case { const char* args; std::string message; };
    const Case cases[] = {
        {"--max-run-seconds 1.5", limit},
        {"--max-run-seconds 0", limit},
        {"--max-run-seconds -1", limit},
        {"--max-run-seconds 1s", limit},
        {"--max-run-seconds 1000001", limit},
        {"prog.hex --max-run-seconds", limit},
        {"--max-run-second 5 prog.hex", "unknown option --max-run-second\n"},
        {"--uart-in missing.txt", "cannot open soft UART input file missing.txt\n"},
        {"--uart-in fifo", "cannot open soft UART input file fifo (not a regular file)\n"},
        {"--uart-in sub", "cannot open soft UART input file sub (Is a directory)\n"},
        {"--uart-in", "--uart-in needs a file name\n"},
        {"--uart-out no/such/dir/out.txt", "cannot create soft UART output file no/such/dir/out.txt\n"},
        {"--uart-out prog.hex/out.txt", "cannot create soft UART output file prog.hex/out.txt (Not a directory)\n"},
        {"--uart-out fifo", "cannot create soft UART output file fifo (not a regular file)\n"},
        {"--vcd sub", "unable to create sub (Is a directory)\n"},
        {"--vcd prog.hex", "--vcd prog.hex already exists and is not a VCD recording\n"},
        {"-run.scr --vcd", "--vcd needs a file name\n"},
    };
    for (const Case& c : cases) {
        Output r = runKestrel("calc 1\n", dir, c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, c.message) << c.args;
    }
    // Nothing was written either.
    EXPECT_FALSE(fs::exists(dir / "no"));
    std::ifstream program(dir / "prog.hex");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>()), ":00000001FF\n");
    // "--name" is the script "-name" when there is one.
    std::ofstream(dir / "-dash.scr") << "calc 7\n";
    Output r = runKestrel("", dir, "--dash.scr");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterBanner(r.out), ">calc 7\n0007\n>\n");
}

// The transcript is the result of a batch run: when standard output cannot take it, Kestrel says so
// and fails.
TEST_F(BatchTest, AFailedWriteOfStandardOutputIsAnError) {
    std::ofstream(dir / "in.txt") << "calc 1\n";
    std::string command = "cd '" + dir.string() + "' && timeout 20 '" KESTREL_BINARY "' < in.txt > /dev/full 2> err.txt";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream err(dir / "err.txt");
    std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "kestrel: cannot write standard output: No space left on device\n");
}

// A batch run without a count or a time would never end on an endless loop: --max-run-seconds ends
// every run after that many host seconds, with a stop reason of its own, and ends a checkpoint.
TEST_F(BatchTest, MaxRunSecondsEndsRunsWithoutALimit) {
    const std::string loop = KESTREL_SOURCE_DIR "/tests/e2e/fixtures/endless_loop.hex";
    Output r = runKestrel("g\noutput log.txt\ncheckpoint 5;calc 1\noutput\ncalc 2\n", dir,
                          "--max-run-seconds 1 " + loop);
    EXPECT_EQ(r.status, 124);
    std::string rest = afterBanner(r.out);
    EXPECT_EQ(rest.rfind(">g\nBreakpoint: Run time limit\ntotal: ic=", 0), 0u) << rest;
    EXPECT_NE(rest.find(">checkpoint 5;calc 1\nBreakpoint: Run time limit\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find(">output\n>calc 2\n0002\n>\n"), std::string::npos) << rest;
}

}  // namespace
}  // namespace kestrel::test

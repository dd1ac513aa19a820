// kestrel --dap as a process: what it leaves behind when its client goes away.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_dir.h"

namespace {

std::string frame(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

TEST(DapSession, AClientThatStopsReadingEndsTheSessionWithItsRecordingWhole) {
    kestrel::test::TempDir dir;
    const std::string program = std::string(KESTREL_SOURCE_DIR) + "/tests/fixtures/cod/source/main.cod";
    const std::string vcd = (dir.path / "pins.vcd").string();
    {
        std::ofstream in(dir.path / "in.txt", std::ios::binary);
        in << frame(R"({"seq":1,"type":"request","command":"initialize","arguments":{"adapterID":"kestrel"}})")
           << frame(R"({"seq":2,"type":"request","command":"launch","arguments":{"program":")" + program +
                    R"(","vcd":")" + vcd + R"("}})")
           << frame(R"({"seq":3,"type":"request","command":"configurationDone"})");
    }
    // The client reads for a moment and is gone while the program runs; the end of input then
    // stops the run, and what the adapter writes after that finds no reader.
    const std::string command = "bash -c '(cat \"" + (dir.path / "in.txt").string() + "\"; sleep 0.6) | \"" +
                                std::string(KESTREL_BINARY) +
                                "\" --dap | timeout 0.2 cat >/dev/null; exit ${PIPESTATUS[1]}'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::ifstream recording(vcd);
    std::string line, last;
    while (std::getline(recording, line))
        if (!line.empty()) last = line;
    // The recording's closing time stamp, written when the session ends.
    ASSERT_FALSE(last.empty());
    ASSERT_EQ(last[0], '#') << last;
    EXPECT_GT(std::stoull(last.substr(1)), 0u);
}

}  // namespace

// The terminal back end on a pseudo-terminal: what it sends to take the terminal and to give it
// back, the kitty protocol detection, keys between runs and events during a run.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/terminal_platform.h"

namespace kestrel {
namespace {

// The far side of a pseudo-terminal plays the terminal: it collects what kestrel writes and answers.
struct FakeTerminal {
    int master = -1;
    int slave = -1;
    // Guards received, which the collector thread appends to while the test thread searches it.
    std::mutex lock;
    std::string received;
    std::atomic<bool> stop{false};
    std::thread collector;

    FakeTerminal() {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process. The slave can be opened only after grantpt and unlockpt.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        collector = std::thread([this] {
            char buf[4096];
            while (!stop) {
                pollfd pfd{master, POLLIN, 0};
                // The 20 ms timeout lets the loop notice stop even when nothing is being written.
                if (poll(&pfd, 1, 20) <= 0) continue;
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) break;
                std::lock_guard<std::mutex> guard(lock);
                received.append(buf, static_cast<size_t>(n));
            }
        });
    }
    ~FakeTerminal() {
        // The collector has to be finished before the descriptors are closed, since it polls and
        // reads master until then.
        stop = true;
        collector.join();
        ::close(slave);
        ::close(master);
    }
    // Bytes written to the master side arrive as keyboard input on the slave side.
    void type(const std::string& bytes) { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    std::string output() {
        std::lock_guard<std::mutex> guard(lock);
        // Returns a copy, because the collector may append again as soon as the lock is released.
        return received;
    }
    // Waits (up to ten seconds: a loaded machine may be slow to run both sides) until the output
    // holds text.
    bool waitFor(const std::string& text) {
        for (int i = 0; i < 1000; ++i) {
            // Searches all output since the start, so text that was sent earlier also matches.
            if (output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// Enters the alternate screen, turns automatic wrapping off, asks for modified keys, then queries
// the kitty flags and the device attributes. Terminals without the kitty protocol still answer the
// last query, so its reply shows that no kitty answer is coming.
constexpr char queries[] = "\x1b[?1049h\x1b[?7l\x1b[>4;1m\x1b[?u\x1b[c";
constexpr char restore[] = "\x1b[>4;0m\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

TEST(TerminalPlatform, KittyTerminalGetsItsFlagsPushedAndPopped) {
    FakeTerminal term;
    termios before{};
    tcgetattr(term.slave, &before);
    // The reply needs its own thread: open runs on the test thread, and the answer may be sent
    // only once the queries have been seen.
    std::thread answer([&] {
        if (term.waitFor(queries)) term.type("\x1b[?0u\x1b[?62;22c");
    });
    TerminalPlatform platform(term.slave, term.slave);
    ASSERT_TRUE(platform.open());
    answer.join();
    EXPECT_TRUE(platform.reportsReleases());
    // 31 is 1 + 2 + 4 + 8 + 16, all five kitty enhancement flags. They must be pushed directly
    // after the queries, as the two are searched for as one string.
    EXPECT_TRUE(term.waitFor(std::string(queries) + "\x1b[>31u"));

    termios raw{};
    tcgetattr(term.slave, &raw);
    // With ISIG off, Ctrl-C arrives as byte 3 instead of raising a signal; with ICANON off, keys
    // arrive without waiting for Enter.
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);

    term.type("\x1b[97;1:3u\x1b[104u");  // a release, then h pressed
    EXPECT_EQ(platform.readKey(), 'h');

    platform.close();
    termios after{};
    tcgetattr(term.slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    // The pop comes before the restore sequence because kitty keeps a separate flag stack for the
    // alternate screen, which restore leaves.
    std::string ending = std::string("\x1b[<u") + restore;
    // Waiting first makes sure the collector has the whole ending before the tail of the output is
    // compared.
    ASSERT_TRUE(term.waitFor(ending));
    std::string out = term.output();
    EXPECT_EQ(out.substr(out.size() - ending.size()), ending);
}

TEST(TerminalPlatform, OtherTerminalKeepsKeysTypedDuringTheQuery) {
    FakeTerminal term;
    std::thread answer([&] {
        // The x arrives ahead of the device attributes reply, and no kitty flags reply is sent, so
        // open must keep the key and conclude that releases are not reported.
        if (term.waitFor(queries)) term.type("x\x1b[?62;22c");
    });
    TerminalPlatform platform(term.slave, term.slave);
    ASSERT_TRUE(platform.open());
    answer.join();
    EXPECT_FALSE(platform.reportsReleases());
    // pollKey leaves the key in place, so readKey returns the same x afterwards.
    EXPECT_EQ(platform.pollKey(), 'x');
    EXPECT_EQ(platform.readKey(), 'x');
    term.type("\x1bOR");
    EXPECT_EQ(platform.readKey(), key::F3);
    platform.close();
    ASSERT_TRUE(term.waitFor(restore));
    std::string out = term.output();
    EXPECT_EQ(out.find("\x1b[>31u"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[<u"), std::string::npos);
    // sizeof counts the terminating zero of the array, hence the minus one.
    EXPECT_EQ(out.substr(out.size() - (sizeof restore - 1)), restore);
}

TEST(TerminalPlatform, RunDeliversCtrlCAsStopRequestAndTicks) {
    FakeTerminal term;
    std::thread answer([&] {
        if (term.waitFor(queries)) term.type("\x1b[?62;22c");
    });
    TerminalPlatform platform(term.slave, term.slave);
    ASSERT_TRUE(platform.open());
    answer.join();
    platform.beginRun();
    term.type("\x03");
    bool stop = false, tick = false;
    // The stop request and the tick come at independent times, so both are remembered across
    // passes. The loop gives up after about ten seconds.
    for (int i = 0; i < 1000 && !(stop && tick); ++i) {
        PlatformEvent buf[16];
        int n = platform.events.drain(buf, 16);
        for (int k = 0; k < n; ++k)
            if (buf[k].kind == PlatformEvent::Kind::Tick) tick = true;
        if (platform.events.takeStop()) stop = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stop);
    EXPECT_TRUE(tick);
    platform.endRun();
    EXPECT_EQ(platform.pollKey(), -1);  // the run took the Ctrl-C
    platform.close();
}

// A pipe has no terminal settings, so open has to report failure.
TEST(TerminalPlatform, RefusesWhatIsNoTerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    TerminalPlatform platform(fds[0], fds[1]);
    EXPECT_FALSE(platform.open());
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace
}  // namespace kestrel

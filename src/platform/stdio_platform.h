// The Platform of batch mode: standard input gives whole command lines, and console text is
// mirrored to standard output as it is printed, so standard output is a transcript of the session.
// Also used for an interactive start when no terminal back end is built in.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/signal_flush.h"
#include "shell/platform.h"

namespace kestrel {

class StdioPlatform : public Platform {
public:
    // interactive: standard input is a terminal that echoes what is typed.
    explicit StdioPlatform(bool interactive);
    ~StdioPlatform() override;
    StdioPlatform(const StdioPlatform&) = delete;
    StdioPlatform& operator=(const StdioPlatform&) = delete;

    int pollKey() override { return -1; }
    int readKey() override;
    bool linesMode() const override { return true; }
    InputLine readInputLine(char* buf, size_t cap) override;
    bool inputEchoed() const override { return interactive; }
    void mirrorText(const char* text, size_t length) override;
    int mirrorFd() const override { return 1; }
    bool beginRunCommand(char* text, size_t cap) override;
    void endRunCommand() override;
    void beginRun() override;
    void endRun() override;
    uint32_t tickCount() override;

    // The error of the first failed write of standard output (a full disk, a closed pipe); 0 while
    // none failed. Flushes what is waiting first.
    int outputError();

private:
    void tickLoop();
    void stopTicker();
    void flushOutput();

    bool interactive;
    bool inputEnded = false;  // a NUL byte was read: standard input is not command text
    int writeError = 0;
    // The transcript on its way to standard output, written by write() when the buffer fills and
    // before Kestrel waits for input or runs, and by the handler of a terminating signal.
    std::array<char, 16384> output{};
    SignalFlushFile pending;
    std::atomic<bool> inRun{false};  // ticks are sent while set
    // The tick thread's state, under tickLock: it counts ticks while a run command lasts and ends
    // with the platform.
    std::mutex tickLock;
    std::condition_variable tickWake;
    bool inRunCommand = false;
    bool tickerEnds = false;
    std::thread ticker;
};

}  // namespace kestrel

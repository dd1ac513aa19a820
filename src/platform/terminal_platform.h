// The Platform of an interactive terminal: raw mode and the alternate screen, the cell screen drawn
// with only its changed cells, keys decoded into PC key codes, run-time key events (real presses
// and releases where the terminal speaks the kitty keyboard protocol, synthesised releases
// elsewhere) and the 18.2 Hz tick from a timer, all read by one input thread.
#pragma once

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/terminal_key_decoder.h"
#include "platform/terminal_key_router.h"
#include "platform/terminal_renderer.h"
#include "shell/platform.h"

namespace kestrel {

class TerminalPlatform : public Platform {
public:
    // Frames during a run are at least this far apart (18.2 a second).
    static constexpr uint64_t runFrameMs = 55;

    TerminalPlatform(int inFd = STDIN_FILENO, int outFd = STDOUT_FILENO) : inFd(inFd), outFd(outFd) {}
    ~TerminalPlatform() override { close(); }
    TerminalPlatform(const TerminalPlatform&) = delete;
    TerminalPlatform& operator=(const TerminalPlatform&) = delete;

    // Takes over the terminal: raw mode, alternate screen, key protocols, the input thread. False
    // (and the terminal untouched) when inFd or outFd is no terminal.
    bool open();
    // Gives the terminal back as it was found.
    void close();
    // Whether the terminal reports key releases (the kitty keyboard protocol).
    bool reportsReleases() const { return kitty; }

    bool offersMode(ScreenMode mode) const override;
    void present() override { draw(inRun.load(std::memory_order_relaxed)); }
    void repaint() override {
        renderer.invalidate();
        draw(false);
    }
    int pollKey() override;
    int readKey() override;
    bool linesMode() const override { return false; }
    InputLine readInputLine(char* buf, size_t cap) override;
    bool beginRunCommand(char* text, size_t cap) override;
    void endRunCommand() override;
    void beginRun() override;
    void endRun() override;
    uint32_t tickCount() override { return ticks.load(std::memory_order_acquire); }

private:
    void draw(bool throttled);
    void readSize();
    void writeOut(const std::string& bytes);
    void detectKeyProtocol();
    void inputLoop();

    int inFd;
    int outFd;
    bool opened = false;
    bool kitty = false;

    // Main thread: drawing.
    TerminalRenderer renderer;
    std::string frameBytes;
    uint64_t lastFrameMs = 0;
    std::atomic<int> terminalRows{25};
    std::atomic<int> terminalColumns{80};
    std::atomic<bool> resized{false};

    std::atomic<bool> inRun{false};  // frames are throttled and ticks are sent while set
    std::atomic<bool> inRunCommand{false};  // Ctrl-C between its runs is the stop request
    std::atomic<uint32_t> ticks{0};

    // Shared with the input thread, under lock.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> keys;
    bool inputEnded = false;
    KeyDecoder decoder;
    KeyRouter router;

    std::thread reader;
    int wakePipe[2] = {-1, -1};
    int timerFd = -1;
};

// Milliseconds of a steady clock.
uint64_t steadyMilliseconds();

}  // namespace kestrel

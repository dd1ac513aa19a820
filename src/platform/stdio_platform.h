// The Platform of batch mode: standard input gives whole command lines, and console text is
// mirrored to standard output as it is printed, so standard output is a transcript of the session.
// Also used for an interactive start when no terminal back end is built in.
#pragma once

#include <atomic>
#include <cstdio>
#include <thread>

#include "shell/platform.h"

namespace kestrel {

class StdioPlatform : public Platform {
public:
    // interactive: standard input is a terminal that echoes what is typed.
    explicit StdioPlatform(bool interactive);
    ~StdioPlatform() override;

    int pollKey() override { return -1; }
    int readKey() override;
    bool linesMode() const override { return true; }
    bool readInputLine(char* buf, size_t cap) override;
    bool inputEchoed() const override { return interactive; }
    void mirrorText(const char* text, size_t length) override;
    void beginRun() override;
    void endRun() override;
    uint32_t tickCount() override;
    uint32_t waitTickEdge() override;

private:
    void tickLoop();

    bool interactive;
    std::atomic<bool> running{false};
    std::thread ticker;
};

}  // namespace kestrel

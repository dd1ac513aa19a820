// The Platform under the protocol server: no keyboard and no command input of its own; whatever
// Kestrel prints becomes output events (its messages as the console category, the program's serial
// text as stdout), or is gathered as the answer to a command typed in the editor's debug console.
#pragma once

#include <functional>
#include <string>

#include "shell/platform.h"

namespace kestrel::dap {

class DapPlatform : public Platform {
public:
    // Receives each piece of text with its output category ("console" or "stdout").
    using Sink = std::function<void(const char* category, const std::string& text)>;
    explicit DapPlatform(Sink sink) : sink(std::move(sink)) {}

    // While capturing, console text is kept for the caller instead of being sent; the program's
    // output is sent all the same.
    void beginCapture() {
        capturing = true;
        captured.clear();
    }
    std::string endCapture() {
        capturing = false;
        return std::move(captured);
    }

    int pollKey() override { return -1; }
    // A question Kestrel asks (a page of output, a file to replace) takes its default answer.
    int readKey() override { return key::Enter; }
    bool linesMode() const override { return true; }
    // Standard input carries the protocol: no command line comes from it.
    InputLine readInputLine(char* buf, size_t cap) override {
        if (cap > 0) buf[0] = '\0';
        return InputLine::End;
    }
    void mirrorText(const char* text, size_t length) override;
    void mirrorProgramText(const char* text, size_t length) override;
    // The server clears the stop latch itself before each run it starts, so that a pause that
    // comes between the request and the run still stops it.
    bool beginRunCommand(char*, size_t) override { return true; }
    uint32_t tickCount() override { return hostTicksNow(); }

private:
    Sink sink;
    bool capturing = false;
    std::string captured;
};

}  // namespace kestrel::dap

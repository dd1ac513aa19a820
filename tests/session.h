// A fresh Simulator on the headless platform, driven by command lines as a user would type them.
#pragma once

#include <string>

#include "platform/headless_platform.h"
#include "shell/simulator.h"
#include "shell/startup.h"

namespace kestrel::test {

struct Session {
    HeadlessPlatform platform;
    Simulator sim{platform};

    explicit Session(HeadlessPlatform::Input input = HeadlessPlatform::Input::Lines) : platform(input) {}

    // Runs one command line through the command loop and returns what it printed after the
    // echoed line.
    std::string run(const std::string& line) {
        platform.queueLine(line);
        platform.clearTranscript();
        sim.console.endOfInput = false;
        runOnePass();
        const std::string& t = platform.transcript();
        size_t echoEnd = t.find('\n');
        return echoEnd == std::string::npos ? std::string() : t.substr(echoEnd + 1);
    }

    // Runs lines until they are used up and returns the whole transcript, prompts and echoes included.
    std::string transcript(const std::string& lines) {
        size_t start = 0;
        while (start < lines.size()) {
            size_t end = lines.find('\n', start);
            if (end == std::string::npos) end = lines.size();
            platform.queueLine(lines.substr(start, end - start));
            start = end + 1;
        }
        platform.clearTranscript();
        sim.console.endOfInput = false;
        runCommandLoop(sim);
        return platform.transcript();
    }

private:
    void runOnePass();
};

}  // namespace kestrel::test

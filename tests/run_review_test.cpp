// Run commands in the corners where run control meets the register breakpoints and the displays.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "session.h"
#include "shell/commands.h"

namespace kestrel::test {
namespace {

struct Program : Session {
    Program(std::initializer_list<uint16_t> words) {
        resetInternal(sim);
        uint16_t at = 0;
        for (uint16_t w : words) sim.cpu.program[at++] = w;
    }
};

// The "Breakpoint: " lines of a transcript, their reasons joined by ",".
std::string stopReasons(const std::string& text) {
    const std::string head = "Breakpoint: ";
    std::string out;
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        size_t end = text.find('\n', at);
        if (!out.empty()) out += ",";
        out += text.substr(at + head.size(), end - at - head.size());
    }
    return out;
}

TEST(CheckpointRegisterBreakpoints, EveryIterationStopsOnThemAndStepsOffTheAccess) {
    // MOVLW 5, MOVWF 0C, MOVF 0C,W, GOTO 0; a write breakpoint on 0C and an address one on 3.
    // Whether or not a display command prints the state report, each pass of the loop stops at
    // the write and then at the GOTO, and the stopped write is stepped over like an address stop.
    for (const char* display : {"allr", "calc ip"}) {
        Program p({0x3005, 0x008C, 0x080C, 0x2800});
        p.sim.console.log = std::tmpfile();
        p.run("regb w0c");
        for (int i = 0; i < 4; ++i) p.platform.queueKey('x');
        p.platform.queueKey(key::Esc);
        std::string out = p.run(std::string("checkpoint 3;") + display);
        EXPECT_EQ(stopReasons(out), "Register,Memory,Register") << display << "\n" << out;
        // The last run: MOVLW, and the GOTO stepped off before it.
        EXPECT_NE(out.find("delta: ic=00000002"), std::string::npos) << display << "\n" << out;
        EXPECT_EQ(p.sim.run.totalCycles, 6u) << display;
        EXPECT_EQ(p.sim.cpu.pc, 1) << display;
        EXPECT_EQ(p.sim.cpu.regs[0x0C], 5) << display;
    }
}

}  // namespace
}  // namespace kestrel::test

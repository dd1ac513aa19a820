// Arguments, limits and temporary breakpoints of go, proceede, return, checkpoint, execute, trace
// and where, with their error messages; checkpoint's passes over register breakpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "cpu/translator.h"
#include "session.h"
#include "shell/commands.h"

namespace kestrel::test {
namespace {

using Ranges = std::vector<std::pair<int, int>>;

// A session after the power-on reset, as start-up leaves it; program memory holds 3FFF (ADDLW FF).
struct Powered : Session {
    Powered() { resetInternal(sim); }
};

// The list is still in place after a run has ended, so a test can read back which breakpoints the
// command handed to it, and in which order.
Ranges tempBreaks(const Session& s) {
    Ranges out;
    for (int i = 0; i < s.sim.run.tempBreakCount; ++i) out.emplace_back(s.sim.run.tempBreaks[i].from, s.sim.run.tempBreaks[i].to);
    return out;
}

TEST(StopReasons, TextsByCode) {
    const char* texts[] = {"",
                           "Keypress",
                           "Memory",
                           "Register",
                           "Instruction count",
                           "Elapsed time",
                           "Stack Overflow",
                           "Stack Underflow",
                           "Watchdog expired",
                           "Register read value",
                           "Register write value",
                           "Run time limit",
                           "Expectation met"};
    for (int code = 0; code <= 12; ++code) EXPECT_STREQ(stopReasonText(static_cast<StopReason>(code)), texts[code]);
    EXPECT_STREQ(stopReasonText(static_cast<StopReason>(13)), "");
}

TEST(RunItems, RangesTimeAndCycleLimitInAnyOrder) {
    Powered s;
    // Numbers are hex, and a single address is stored as a range with equal ends, so 20 becomes 20
    // to 20.
    s.run("go 10,1f 20 time=5 ic=30");
    EXPECT_EQ(tempBreaks(s), (Ranges{{0x10, 0x1F}, {0x20, 0x20}}));
    EXPECT_EQ(s.sim.run.timeLimit, 5);
    EXPECT_EQ(s.sim.run.cycleLimit, 0x30u);

    // Keywords are accepted in either case. The limit has nine hex digits and needs more than 32
    // bits. The ranges of the command before it must be gone.
    s.run("GO IC=123456789 TIME=2 3ff");
    EXPECT_EQ(tempBreaks(s), (Ranges{{0x3FF, 0x3FF}}));
    EXPECT_EQ(s.sim.run.cycleLimit, 0x123456789ULL);
    EXPECT_EQ(s.sim.run.timeLimit, 2);

    s.run("go 1 ic=1");
    // A time limit belongs to the command that gave it; without a new one the next run starts with
    // 0, which means none.
    EXPECT_EQ(s.sim.run.timeLimit, 0);
}

TEST(RunItems, TenRangesAtMostTheRestOfTheLineIgnored) {
    Powered s;
    // The ten addresses 1 to a fill the table. What follows is not read at all, so even zz and
    // ic=zz raise no error.
    std::string out = s.run("go 1 2 3 4 5 6 7 8 9 a b zz ic=zz");
    EXPECT_EQ(s.sim.run.tempBreakCount, 10);
    EXPECT_EQ(s.sim.run.tempBreaks[9].from, 0xA);
    EXPECT_EQ(out.find("number?"), std::string::npos);
}

TEST(RunItems, StickyBreakpointsFollowTheCommandsOwnWhileOn) {
    Powered s;
    s.run("b 100 200,210");
    s.run("go 10 ic=5");
    // The command's own range comes first and the sticky ones are added behind it. Switching them
    // off leaves them in their own list, ready for "b on".
    EXPECT_EQ(tempBreaks(s), (Ranges{{0x10, 0x10}, {0x100, 0x100}, {0x200, 0x210}}));
    s.run("b off");
    s.run("go 10 ic=5");
    EXPECT_EQ(tempBreaks(s), (Ranges{{0x10, 0x10}}));
    s.run("b on");
    s.run("execute 5");
    EXPECT_EQ(tempBreaks(s), (Ranges{{0x100, 0x100}, {0x200, 0x210}}));
    EXPECT_EQ(s.sim.run.cycleLimit, 5u);
}

TEST(RunItems, TotalCycleTarget) {
    Powered s;
    s.sim.run.totalCycles = 0x80;
    // The target is turned into a count before the run: 100-80 = 80. The total is set again for
    // the next case because the run has moved it on.
    s.run("go ic=T100 3ff");
    EXPECT_EQ(s.sim.run.cycleLimit, 0x80u);
    s.sim.run.totalCycles = 0x80;
    // A target equal to the total leaves a difference of 0, and a limit of 0 does not end a run.
    // The address 3ff is there to stop it.
    s.run("go ic=t80 3ff");
    EXPECT_EQ(s.sim.run.cycleLimit, 0u);  // never met: no limit

    s.sim.run.totalCycles = 0x120;
    EXPECT_EQ(s.run("go ic=T100 3ff"), "Bad break count\n");
    EXPECT_EQ(s.sim.run.totalCycles, 0x120u);
}

TEST(RunItems, ErrorsEndTheCommandBeforeItRuns) {
    struct Case { const char* line; const char* output; };
    // The message is indented by the number of characters read up to the end of the bad item, and
    // the one-character prompt puts it under the last of them: "go zz" has five characters, so
    // five blanks. The number with 17 hex digits fails because it does not fit 64 bits.
    const Case cases[] = {
        {"go time=0", "         number?\n"},
        {"go time=", "        number?\n"},
        {"go 10 time=zz", "             number?\n"},
        {"go ic=", "      number?\n"},
        {"go ic=T", "       number?\n"},
        {"go ic=zz", "        number?\n"},
        {"go ic=12345678123456781", "                       number?\n"},
        {"go 400", "      out of range\n"},
        {"go 10,5", "       out of range\n"},
        {"go zz", "     number?\n"},
        {"proceede 10 ic=", "               number?\n"},
        {"return", "      Stack is empty\n"},
        {"return ic=5", "       Stack is empty\n"},
    };
    for (const Case& c : cases) {
        Powered s;
        EXPECT_EQ(s.run(c.line), c.output) << c.line;
        // A total of 0 shows that the items were checked before the run started, so a bad last
        // item does not leave a half-done command.
        EXPECT_EQ(s.sim.run.totalCycles, 0u) << c.line;
    }
}

TEST(RunItems, ProceedeBreaksAtTheNextAddressWrappingAt400) {
    Powered s;
    s.sim.cpu.pc = 0x3FF;
    // The address after 3FF is 0, so the sum has to wrap; a breakpoint at 400 could not be hit. In
    // the second case that address comes first and the typed 30 after it.
    s.run("proceede ic=3");
    EXPECT_EQ(tempBreaks(s), (Ranges{{0, 0}}));
    s.sim.cpu.pc = 0x25;
    s.run("p 30 ic=3");
    EXPECT_EQ(tempBreaks(s), (Ranges{{0x26, 0x26}, {0x30, 0x30}}));
}

TEST(RunItems, ReturnBreaksAtTheTopOfTheStack) {
    Powered s;
    s.sim.cpu.stack[0] = 0x111;
    s.sim.cpu.stack[1] = 0x222;
    s.sim.cpu.stackIndex = 2;
    s.sim.cpu.stackDepth = 2;
    // stackIndex points to the next free slot, so the top is one below it: index 2 means slot 1,
    // which holds 222. Below, index 1 gives slot 0, even though the depth of 9 is larger than the
    // stack.
    s.run("return ic=3");
    EXPECT_EQ(tempBreaks(s), (Ranges{{0x222, 0x222}}));
    // The pointer wraps: after eight pushes and one more the top is slot 0.
    s.sim.cpu.stack[0] = 0x333;
    s.sim.cpu.stackIndex = 1;
    s.sim.cpu.stackDepth = 9;
    s.run("ret ic=3");
    EXPECT_EQ(tempBreaks(s), (Ranges{{0x333, 0x333}}));
}

TEST(Checkpoint, WithoutAnOutputLogRunsAsGo) {
    Powered s;
    std::string out = s.run("checkpoint 3 ic=2");
    // Searching backwards from position 0 can match at the start alone, so this tests how the
    // output begins. The items are kept for the plain go: its limit is 2.
    EXPECT_EQ(out.rfind("Output not active, doing regular Go\nBreakpoint: ", 0), 0u) << out;
    EXPECT_EQ(s.sim.run.cycleLimit, 2u);
}

TEST(Checkpoint, SemicolonWithNothingAfterItIsPartOfTheItems) {
    Powered s;
    // A temporary file as the log makes output count as active, so the command does not fall back
    // to go.
    s.sim.console.log = std::tmpfile();
    // With no display command behind it the semicolon is not split off, and "10;" is then read as
    // one bad number.
    EXPECT_EQ(s.run("checkpoint 10;"), "              number?\n");
    EXPECT_EQ(s.sim.run.totalCycles, 0u);
}

TEST(Execute, CountTotalAndTimeItems) {
    Powered s;
    s.run("execute 20");
    EXPECT_EQ(s.sim.run.cycleLimit, 0x20u);
    EXPECT_EQ(s.sim.run.timeLimit, 0);

    s.sim.run.totalCycles = 0x10;
    // The time item may stand before the count. From a total of 10 the target 40 leaves 30 cycles.
    s.run("execute time=3 t40");
    EXPECT_EQ(s.sim.run.cycleLimit, 0x30u);
    EXPECT_EQ(s.sim.run.timeLimit, 3);

    s.run("ex 123456789 time=7 whatever");
    EXPECT_EQ(s.sim.run.cycleLimit, 0x123456789ULL);
    EXPECT_EQ(s.sim.run.timeLimit, 7);

    // Without a count the limit is the largest 64-bit number, so in practice it does not end the
    // run. The sticky breakpoint at 3 has to be set first to stop it.
    s.run("b 3");
    s.run("execute");
    EXPECT_EQ(s.sim.run.cycleLimit, ~0ULL);
    EXPECT_EQ(tempBreaks(s), (Ranges{{3, 3}}));
}

TEST(Execute, Errors) {
    struct Case { const char* line; const char* output; };
    const Case cases[] = {
        {"execute time=0 5", "              number?\n"},
        {"execute zz", "          number?\n"},
        {"execute 5 time=", "               number?\n"},
        {"execute T5", "Bad break count\n"},
    };
    for (const Case& c : cases) {
        Powered s;
        // The total of 10 is needed for the T5 case, as a target below the total is refused. It
        // also shows that none of the lines ran.
        s.sim.run.totalCycles = 0x10;
        EXPECT_EQ(s.run(c.line), c.output) << c.line;
        EXPECT_EQ(s.sim.run.totalCycles, 0x10u) << c.line;
    }
}

TEST(Trace, ZeroStepsDoNothingAndABadCountIsAnError) {
    Powered s;
    // Zero is a valid count and gives no message; a count that is not a number does.
    EXPECT_EQ(s.run("trace 0"), "");
    EXPECT_EQ(s.run("ttrace 0"), "");
    EXPECT_EQ(s.run("trace zz"), "        number?\n");
    EXPECT_EQ(s.sim.run.totalCycles, 0u);
}

// A state report contains "W=" once, so the number of hits is the number of steps displayed.
size_t stepsShown(const std::string& out) {
    size_t steps = 0;
    for (size_t at = out.find("W="); at != std::string::npos; at = out.find("W=", at + 1)) ++steps;
    return steps;
}

// Counts of steps, lines and ticks keep all 32 bits.
TEST(Counts, AboveFFFFAreTakenWholeNeverWrapped) {
    Powered s;
    EXPECT_EQ(stepsShown(s.run("trace 10000")), 0x10000u);
    EXPECT_EQ(s.sim.run.totalCycles, 0x10000u);
    s.run("ttrace 10001");
    EXPECT_EQ(s.sim.run.totalCycles, 0x20001u);
    std::string listed = s.run("where 10000");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), TraceHistory::size);
    s.run("go ic=1 time=10000");
    EXPECT_EQ(s.sim.run.timeLimit, 0x10000u);
    s.run("execute 1 time=.100000");
    EXPECT_EQ(s.sim.run.timeLimit, 100000u);
}

// Between two steps Esc or Ctrl-C ends a trace.
TEST(Trace, EscOrCtrlCBetweenStepsEndsIt) {
    // The 3 is the character that Ctrl-C sends. Esc is converted to int so that both entries of
    // the list have one type.
    for (int stop : {int{key::Esc}, 3}) {
        Powered s;
        s.platform.queueKey(stop);
        EXPECT_EQ(stepsShown(s.run("trace 5")), 1u) << stop;
    }
    Powered s;
    s.platform.queueKey('x');
    EXPECT_EQ(stepsShown(s.run("trace 5")), 5u);
}

// A platform on which a stop is asked for just as the second run ends, after its last instruction.
struct LateStopPlatform : HeadlessPlatform {
    int runs = 0;
    // A trace runs each step as a run of its own, so the second call comes at the end of the
    // second step. The stop arrives when no instruction is left in that run to notice it.
    void endRun() override {
        if (++runs == 2) events.requestStop();
    }
};

TEST(Trace, AStopAskedForAfterAStepsLastInstructionEndsIt) {
    // The simulator is built by hand here because the test needs its own platform in place of the
    // one a session brings.
    LateStopPlatform platform;
    Simulator sim(platform);
    resetInternal(sim);
    platform.queueLine("trace 5");
    runCommandLoop(sim);
    EXPECT_EQ(stepsShown(platform.transcript()), 2u);
    EXPECT_EQ(sim.run.totalCycles, 2u);
    // The request must be used up by the trace that it ends. If it were left standing, it would
    // also stop the next run.
    EXPECT_FALSE(platform.events.takeStop());  // taken by the trace
}

TEST(Where, NothingExecutedSinceTheReset) {
    Powered s;
    EXPECT_EQ(s.run("where"), "No instructions have been executed.\n");
    EXPECT_EQ(s.run("w 5"), "No instructions have been executed.\n");
}

// A session after the power-on reset with words placed from address 0.
struct Program : Session {
    // The words are stored without wrapping the address, so the list must not be longer than
    // program memory.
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
    // Each reason runs from the end of the heading to the line end. If the last line has no
    // newline, the length becomes very large and substr cuts it off at the end of the text.
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        size_t end = text.find('\n', at);
        if (!out.empty()) out += ",";
        out += text.substr(at + head.size(), end - at - head.size());
    }
    return out;
}

TEST(Checkpoint, RegisterBreakpointsStopEveryIterationAndTheStoppedWriteIsSteppedOver) {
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
        // The six cycles are MOVLW 1, then MOVWF and MOVF 1 each, then GOTO 2 and MOVLW 1. The
        // program counter is at the write again, and the 5 in the register comes from the write
        // that was stepped over after the first stop.
        EXPECT_EQ(p.sim.run.totalCycles, 6u) << display;
        EXPECT_EQ(p.sim.cpu.pc, 1) << display;
        EXPECT_EQ(p.sim.cpu.regs[0x0C], 5) << display;
    }
}

// The delta counts of a transcript's state reports, joined by ",".
std::string deltas(const std::string& text) {
    const std::string head = "delta: ic=";
    std::string out;
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        if (!out.empty()) out += ",";
        out += text.substr(at + head.size(), 8);
    }
    return out;
}

// go started on the breakpoint it stopped at stops there again at once; continue first steps off
// it, counting the stepped instruction, and then runs as go.
TEST(Continue, GoesOnFromAnAddressBreakpoint) {
    Program p({0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x2800});  // nop x5, goto 0
    std::string out = p.transcript("b 4\ng ic=100000\ng ic=100000\ncontinue ic=100000\ncontinue ic=T0D\ng\n"
                                   "continue ic=1\nb off\ng 4\ncontinue 4\n");
    EXPECT_EQ(stopReasons(out), "Memory,Memory,Memory,Instruction count,Memory,Instruction count,Memory,Memory")
        << out;
    EXPECT_EQ(deltas(out), "00000004,00000000,00000007,00000003,00000004,00000001,00000006,00000007") << out;
    EXPECT_EQ(p.sim.cpu.pc, 4);
    EXPECT_EQ(p.sim.run.totalCycles, 0x20u);
}

// A write breakpoint abandons its instruction; continue writes it and stops at the next write.
TEST(Continue, GoesOnFromARegisterBreakpoint) {
    Program p({0x3005, 0x008C, 0x0A8C, 0x2800});  // movlw 5, movwf 0c, incf 0c, goto 0
    std::string out = p.transcript("regb w0c\ng\ng\ncontinue\ncontinue\n");
    EXPECT_EQ(stopReasons(out), "Register,Register,Register,Register") << out;
    EXPECT_EQ(deltas(out), "00000001,00000000,00000001,00000004") << out;
    EXPECT_EQ(p.sim.cpu.pc, 1);
    EXPECT_EQ(p.sim.cpu.regs[0x0C], 6);
    // Once the processor has moved on, continue no longer steps over that instruction.
    p.run("t");
    EXPECT_EQ(p.sim.cpu.regs[0x0C], 5);
    EXPECT_EQ(p.run("continue").rfind("Breakpoint: Register\n", 0), 0u);
    EXPECT_EQ(p.sim.cpu.pc, 2);
    EXPECT_EQ(p.sim.cpu.regs[0x0C], 5);
}

// A host that spends 10 ms between two clock readings, and asks for a stop after 1000 runs so
// that a command which never sees its time limit still ends.
struct SlowHostPlatform : HeadlessPlatform {
    int runs = 0;
    SlowHostPlatform() { microsecondsPerReading = 10000; }
    void endRun() override {
        if (++runs == 1000) events.requestStop();
    }
};

// --max-run-seconds holds for the whole command: a checkpoint whose runs all stop at a breakpoint,
// and a long trace, end when it is used up.
TEST(MaxRunSeconds, EndsACommandOfManyRuns) {
    for (const char* command : {"checkpoint ic=1000", "trace ffffffff"}) {
        SlowHostPlatform platform;
        Simulator sim(platform);
        resetInternal(sim);
        for (uint16_t a = 0; a < 5; ++a) sim.cpu.program[a] = 0x0000;  // nop
        sim.cpu.program[5] = 0x2800;                                     // goto 0
        sim.console.log = std::tmpfile();
        sim.clock.maxRunSeconds = 1;
        platform.queueLine("b 4");
        platform.queueLine(command);
        runCommandLoop(sim);
        std::string reasons = stopReasons(platform.transcript());
        EXPECT_LT(platform.runs, 1000) << command;
        ASSERT_GE(reasons.size(), 14u) << command;
        EXPECT_EQ(reasons.substr(reasons.size() - 14), "Run time limit") << command;
    }
}

}  // namespace
}  // namespace kestrel::test

namespace kestrel::test {
namespace {

// A platform whose run-time tick cannot be had (no thread to be had for it).
struct NoTimerPlatform : HeadlessPlatform {
    // The base class still does its part, but its result is replaced: the reason goes into the
    // caller's buffer, cut to its size, and false reports that there is no tick.
    bool beginRunCommand(char* text, size_t cap) override {
        HeadlessPlatform::beginRunCommand(text, cap);
        std::snprintf(text, cap, "Resource temporarily unavailable");
        return false;
    }
};

TEST(RunWithoutTimer, ARunThatNeedsTheTickIsNotStartedAndOthersRun) {
    NoTimerPlatform platform;
    Simulator sim(platform);
    resetInternal(sim);
    sim.cpu.program[0] = 0x2800;  // goto 0
    for (const char* line : {"go time=5", "execute 4", "g ic=4"}) platform.queueLine(line);
    runCommandLoop(sim);
    const std::string& t = platform.transcript();
    // The refusal comes before the first instruction, and the next queued command follows at once.
    EXPECT_EQ(t.substr(0, t.find("\n>execute")),
              ">go time=5\nNo timer for the time limit (Resource temporarily unavailable): the run is not started");
    // The two runs without a time limit each take four cycles, two rounds of the GOTO. A total of
    // 8 therefore means that the refused go added nothing.
    EXPECT_EQ(sim.run.totalCycles, 8u);
    EXPECT_NE(t.find(">execute 4\nBreakpoint: Instruction count\n"), std::string::npos) << t;
}

// Go lines that move between breakpoints keep the translations of their blocks: the third go to
// an address runs on the code the first made, a fifth set of breakpoints makes the least recently
// used one again, and a change to the program makes them again. Each go stops where it should,
// with the loop's count as far on.
TEST(RunItems, GoLinesKeepTheTranslationsOfRecentBreakpoints) {
    Powered s;
    const uint16_t loop[] = {0x0A8C, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x2800};  // incf 0C; nops; goto 0
    std::copy(std::begin(loop), std::end(loop), s.sim.cpu.program.begin());
    s.sim.cpu.regs[0x0C] = 0;
    auto go = [&s](const char* line, uint32_t pc, uint8_t count) {
        s.run(line);
        EXPECT_EQ(s.sim.cpu.pc, pc) << line;
        EXPECT_EQ(s.sim.cpu.regs[0x0C], count) << line;
        return translationAvailable() ? s.sim.engine.activeTranslation().code() : nullptr;
    };
    const uint8_t* toFive = go("go 5", 5, 1);
    const uint8_t* toZero = go("go 0", 0, 1);
    if (translationAvailable()) {
        EXPECT_NE(toZero, toFive);  // both kept
    }
    EXPECT_EQ(go("go 5", 5, 2), toFive);
    EXPECT_EQ(go("go 0", 0, 2), toZero);
    go("go 1", 1, 3);
    go("go 2", 2, 3);
    go("go 3", 3, 3);  // the slot of go 5 is the oldest: made again
    go("go 0", 0, 3);
    go("go 5", 5, 4);
    if (translationAvailable()) {
        EXPECT_NE(toFive, nullptr);
    }
    // A changed program is run as it is now, with the same breakpoints.
    go("go 0", 0, 4);
    s.sim.cpu.program[1] = 0x0A8C;  // a second incf 0C
    go("go 5", 5, 6);
}

}  // namespace
}  // namespace kestrel::test

// The oscope command: periodic and change-driven sampling drawn on the bottom rows of the user
// screen, colours by direction, the reset's effects, the errors and the frequency warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "periph/scope_trace.h"
#include "screen/user_screen.h"
#include "recorded_runs.h"
#include "session.h"
#include "shell/commands.h"
#include "shell/startup.h"
#include "temp_dir.h"

namespace kestrel::test {
namespace {

// A row of the user screen: its characters, and its attributes as hex digits.
std::string rowText(const Simulator& sim, int row, int from = 0, int to = UserScreen::columns) {
    std::string text;
    for (int c = from; c < to; ++c) text += static_cast<char>(userCell(sim, row, c).ch);
    return text;
}
std::string rowColours(const Simulator& sim, int row, int from, int to) {
    std::string text;
    for (int c = from; c < to; ++c) text += "0123456789ABCDEF"[userCell(sim, row, c).attr & 0x0F];
    return text;
}

struct Scope : ::testing::Test {
    Session s;
    void SetUp() override { resetInternal(s.sim); }
    // RB0 an output toggled by BSF and BCF: high for one cycle, low for three (BCF, GOTO).
    void loadToggler() {
        const uint16_t words[] = {0x1683, 0x30FE, 0x0086, 0x1283, 0x1406, 0x1006, 0x2804};
        for (uint16_t a = 0; a < 7; ++a) s.sim.cpu.program[a] = words[a];
    }
};

TEST_F(Scope, PeriodicSamplingShowsTheLastSamples) {
    loadToggler();
    EXPECT_EQ(s.run("oscope 1 B0"), "");
    s.run("execute 64");  // 100 cycles: 100 samples, of which the last 76 are shown
    // Cycles 0-3 set up (RB0 an input from the reset until TRISB is written in cycle 2), then from
    // cycle 4 on the loop: high during the cycle after BSF, low for the three after BCF.
    std::string pattern;
    for (int cycle = 100 - 76; cycle < 100; ++cycle) pattern += (cycle - 4) % 4 == 0 ? '-' : '_';
    EXPECT_EQ(rowText(s.sim, 24, 0, 79), "B0 " + pattern);
    EXPECT_EQ(rowColours(s.sim, 24, 0, 79), "777" + std::string(76, '4'));
    EXPECT_EQ(s.sim.userScreen.limitRow, 24);
}

TEST_F(Scope, EarlySamplesAndTheInputColour) {
    loadToggler();
    s.run("oscope 1 B0");
    s.run("execute 5");  // a sample after each of cycles 1-5
    // The samples after cycles 1 and 2 see RB0 still an input (green): TRISB is written by the
    // third instruction.
    EXPECT_EQ(rowText(s.sim, 24, 0, 10), "B0 ____-  ");
    EXPECT_EQ(rowColours(s.sim, 24, 0, 10), "7772244477");
}

// Between its samples the periodic sampler lets the engine count cycles at once: the trace is the
// one the plain per-cycle path draws, also when the runs stop between two samples.
TEST_F(Scope, PeriodicSamplesAsInThePerCyclePath) {
    struct Case {
        const char* name;
        bool perCycle;
        const char* runs[4];
    };
    const Case cases[] = {
        {"one run, per cycle", true, {"execute 190", nullptr}},
        {"one run", false, {"execute 190", nullptr}},
        {"runs ending between samples", false, {"execute 65", "execute 7", "execute 101", "execute 23"}},
    };
    std::string expected;
    for (const Case& c : cases) {
        resetInternal(s.sim);
        loadToggler();
        s.sim.cpu.quietWindowOff = c.perCycle;
        s.run("oscope 5 B0");
        for (const char* run : c.runs)
            if (run) s.run(run);
        const std::string trace = rowText(s.sim, 24, 0, 79);
        if (expected.empty()) expected = trace;
        EXPECT_EQ(trace, expected) << c.name;
        EXPECT_EQ(s.sim.scope.countdown, 5u) << c.name;  // 400 cycles, a sample in the last
    }
    EXPECT_NE(expected.find('-'), std::string::npos);
}

// The trace of a toggled output and an input a stimulus drives, sampled every 7 cycles and on
// every change, is the one the sampler gave when it took each sample in its own cycle (the rows
// below): whichever engine runs the program, however the runs are cut, when the pin log fills
// inside a run, and after back.
TEST_F(Scope, TheSameTraceFromEveryEngineAndEveryCut) {
    TempDir temp;
    const std::string wave = temp.file("wave.stm", recordedRuns::wave);
    struct Case {
        const char* name;
        bool translate, perCycle, history;
        uint32_t logEntries;  // 0: the whole ring
        std::vector<std::string> runs;
    };
    using recordedRuns::back, recordedRuns::cut, recordedRuns::whole;
    const Case cases[] = {
        {"translated", true, false, false, 0, whole},
        {"interpreted", false, false, false, 0, whole},
        {"per cycle", true, true, false, 0, whole},
        {"translated, cut, a ring of 3", true, false, false, 3, cut},
        {"interpreted, cut, a ring of 1", false, false, false, 1, cut},
        {"per cycle, cut", true, true, false, 0, cut},
        {"translated, back", true, false, true, 0, back},
        {"interpreted, back, a ring of 2", false, false, true, 2, back},
    };
    // Per mode: the rows and their colours after the runs, without back and with it.
    struct Mode {
        const char* command;
        std::string trace, traceAfterBack;
    };
    const std::string colours = "7774444444444444444444444444444444444444444444444444444444444444444444444444444\n"
                                "7772222222222222222222222222222222222222222222222222222222222222222222222222222";
    const Mode modes[] = {
        {"oscope 7 B0 B1",
         "B0 _-___-___-___-___-___-___-___-___-___-___-___-___-___-___-___-___-___-___-__\n"
         "B1 __-___--___--___--___--___--___--___-___--___--___--___--___--___--___-___--\n" + colours,
         "B0 ___-___-___-___-___-___-___-___-___-___-___-___-___-___-___-___-___-___-___-\n"
         "B1 -___--___--___-___--___--___--___--___--___--___-___--___--___--___--___--__\n" + colours},
        {"oscope 0 B0 B1",
         "B0 -_--_-_-_-_-_-__-_-_-__-_-_-_-_-__-_-_-_--_-_-_-_-_-__-_-_-__-_-_-_-_-__-_-_\n"
         "B1 ---____________-------___________--------____________-------___________-----\n" + colours,
         "B0 -_-__-_-_-__-_-_-_-_-__-_-_-_--_-_-_-_-_-__-_-_-__-_-_-_-_-__-_-_-_--_-_-_-_\n"
         "B1 ____-------___________--------____________-------___________--------________\n" + colours},
    };
    for (const Mode& mode : modes) {
        for (const Case& c : cases) {
            resetInternal(s.sim);
            loadToggler();
            s.sim.cpu.translate = c.translate;
            s.sim.cpu.quietWindowOff = c.perCycle;
            s.run(c.history ? "history on" : "history off");
            s.run("stimulus " + wave);
            s.run(mode.command);
            s.sim.cpu.pinLogSize = c.logEntries != 0 ? c.logEntries : Machine::pinLogLength;
            for (const std::string& run : c.runs) s.run(run);
            const std::string trace = rowText(s.sim, 23, 0, 79) + "\n" + rowText(s.sim, 24, 0, 79) + "\n" +
                                      rowColours(s.sim, 23, 0, 79) + "\n" + rowColours(s.sim, 24, 0, 79);
            EXPECT_EQ(trace, c.history ? mode.traceAfterBack : mode.trace) << mode.command << ", " << c.name;
            s.run("oscope off");
            s.run("history off");
        }
    }
}

// Where the traced pins change far more often than samples fall (the toggler's RB0, twice in
// four cycles, sampled every 7), the sampler takes the rest of the run's samples in their own
// cycles: the trace is the one it draws from the pin log (a ring of one entry, which it takes at
// every write), in every engine and however the runs are cut.
TEST_F(Scope, BusyPinsSampledInTheirCyclesGiveTheSameTrace) {
    struct Case {
        const char* name;
        bool translate, perCycle;
        uint32_t logEntries;  // 0: the whole ring
        const std::vector<std::string>& runs;
    };
    using recordedRuns::cut, recordedRuns::whole;
    const Case cases[] = {
        {"per cycle, a ring of 1", true, true, 1, whole},
        {"translated", true, false, 0, whole},
        {"interpreted", false, false, 0, whole},
        {"per cycle", true, true, 0, whole},
        {"translated, cut", true, false, 0, cut},
        {"interpreted, cut", false, false, 0, cut},
    };
    std::string expected;
    for (const Case& c : cases) {
        resetInternal(s.sim);
        loadToggler();
        s.sim.cpu.translate = c.translate;
        s.sim.cpu.quietWindowOff = c.perCycle;
        s.run("oscope 7 B0");
        s.sim.cpu.pinLogSize = c.logEntries != 0 ? c.logEntries : Machine::pinLogLength;
        for (const std::string& run : c.runs) s.run(run);
        const std::string trace = rowText(s.sim, 24, 0, 79) + "\n" + rowColours(s.sim, 24, 0, 79);
        if (expected.empty()) expected = trace;
        EXPECT_EQ(trace, expected) << c.name;
        EXPECT_EQ(s.sim.scope.countdown, 7 - s.sim.run.totalCycles % 7) << c.name;
        s.run("oscope off");
    }
    // RB0 is high in the cycle after each BSF, one in four: samples 7 cycles apart see it so every
    // fourth time.
    EXPECT_EQ(expected.substr(3, 12), "_-___-___-__") << expected;
}

// Interval 0 samples only when a traced pin changes direction or level.
TEST_F(Scope, ChangeDrivenSampling) {
    loadToggler();
    EXPECT_EQ(s.run("oscope 0 A4 B0"), "");
    s.run("execute A");  // TRISB write, BSF, BCF, BSF, BCF: five changes of RB0
    EXPECT_EQ(rowText(s.sim, 23, 0, 10), "A4 _____  ");
    EXPECT_EQ(rowText(s.sim, 24, 0, 10), "B0 _-_-_  ");
    EXPECT_EQ(rowColours(s.sim, 23, 3, 8), "22222");
    EXPECT_EQ(rowColours(s.sim, 24, 3, 8), "44444");
    // Between runs too: setports raising RA4, an input.
    s.run("setports a4=1");
    EXPECT_EQ(rowText(s.sim, 23, 0, 10), "A4 _____- ");
    EXPECT_EQ(rowColours(s.sim, 23, 8, 9), "2");
    EXPECT_EQ(s.sim.userScreen.limitRow, 23);
}

TEST_F(Scope, EightChannelsAtMost) {
    EXPECT_EQ(s.run("oscope 10 A0 A1 A2 A3 A4 B0 B1 B2 B3"), "");
    EXPECT_EQ(s.sim.scope.channels, 8);
    const char* labels[] = {"A0 ", "A1 ", "A2 ", "A3 ", "A4 ", "B0 ", "B1 ", "B2 "};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(rowText(s.sim, 17 + c, 0, 3), labels[c]) << c;
    EXPECT_EQ(s.sim.userScreen.limitRow, 17);
    s.run("execute 20");  // 32 cycles, two samples: every pin an input and low
    EXPECT_EQ(rowText(s.sim, 22, 0, 6), "B0 __ ");
    EXPECT_EQ(rowColours(s.sim, 22, 3, 5), "22");
}

TEST_F(Scope, OffGivesTheRowsBack) {
    s.run("oscope 10 A0 A1");
    EXPECT_EQ(s.sim.userScreen.limitRow, 23);
    EXPECT_EQ(s.run("oscope OFF"), "");
    EXPECT_EQ(s.sim.scope.channels, 0);
    EXPECT_EQ(s.sim.userScreen.limitRow, 24);
    EXPECT_EQ(rowText(s.sim, 23), std::string(80, ' '));
    EXPECT_EQ(rowText(s.sim, 24), std::string(80, ' '));
    EXPECT_EQ(s.sim.cycleServices & cycleService::Oscilloscope, 0u);
    EXPECT_EQ(s.run("oscope off"), "");
    EXPECT_EQ(s.run("oscope"), "");  // off: nothing to show
}

TEST_F(Scope, ResetEmptiesTheHistory) {
    loadToggler();
    s.run("oscope 2 B0");
    s.run("execute A");
    EXPECT_EQ(s.sim.scope.head, 5);
    s.run("reset");
    EXPECT_EQ(s.sim.scope.head, 0);
    EXPECT_EQ(s.sim.scope.tail, 0);
    EXPECT_EQ(s.sim.scope.channels, 1);
    s.run("execute 4");
    EXPECT_EQ(rowText(s.sim, 24, 0, 6), "B0 __ ");  // after the reset RB0 is an input again
}

// The 132-column layout keeps the trace inside the 80-column command window: while the user screen
// is swapped in, as in a run, the divider and the disassembly window beside it keep their cells.
TEST(ScopeWide, TheRowsStayInsideTheCommandWindow) {
    Session s;
    s.platform.allowMode(ScreenMode::Text132x50, true);
    static char program[] = "kestrel";
    char* argv[] = {program};
    startUp(s.sim, 1, argv);
    const uint16_t words[] = {0x1683, 0x30FE, 0x0086, 0x1283, 0x1406, 0x1006, 0x2804};
    for (uint16_t a = 0; a < 7; ++a) s.sim.cpu.program[a] = words[a];
    s.run("oscope 1 B0");
    s.run("execute C8");
    const int row = s.sim.console.top + 24;
    std::string beside;
    for (int c = 80; c < 132; ++c) beside += static_cast<char>(s.platform.cellAt(row, c).ch);
    swapScreens(s.sim);
    scopeDraw(s.sim);
    std::string shown, besideInRun;
    for (int c = 0; c < 80; ++c) shown += static_cast<char>(s.platform.cellAt(row, c).ch);
    for (int c = 80; c < 132; ++c) besideInRun += static_cast<char>(s.platform.cellAt(row, c).ch);
    swapScreens(s.sim);
    // A sample after every cycle; the one after cycle n is high when (n - 5) % 4 == 0.
    uint64_t last = s.sim.run.runCycles;
    auto sample = [](uint64_t n) { return n >= 5 && (n - 5) % 4 == 0 ? '-' : '_'; };
    std::string expected = "B0 ";
    for (uint64_t n = last - 75; n <= last; ++n) expected += sample(n);
    EXPECT_EQ(shown, expected + " ");
    EXPECT_EQ(besideInRun, beside);
    EXPECT_EQ(static_cast<uint8_t>(beside[0]), 0xB3);
}

TEST_F(Scope, ErrorsAndTheFrequencyWarning) {
    struct Case { const char* line; const char* out; uint16_t channels; };
    const Case cases[] = {
        {"oscope B0 B1", "Warning: did you forget the frequency?\n", 1},  // interval 0xB0, only B1
        {"oscope RB0 RB1", "          syntax?\n", 0},
        {"oscope 10", "         syntax?\n", 0},
        {"oscope 10 B9", "            syntax?\n", 0},
        {"oscope 10 A0 C1", "               syntax?\n", 0},
        {"oscope xyz A0", "          syntax?\n", 0},
    };
    for (const Case& c : cases) {
        Session t;
        resetInternal(t.sim);
        t.run("oscope 1 A0");
        EXPECT_EQ(t.run(c.line), c.out) << c.line;
        EXPECT_EQ(t.sim.scope.channels, c.channels) << c.line;
    }
    Session t;
    t.run("oscope B0 B1");
    EXPECT_EQ(t.sim.scope.interval, 0xB0u);
    EXPECT_EQ(t.sim.scope.pin[0].port, 1);
    EXPECT_EQ(t.sim.scope.pin[0].bit, 1);
}

}  // namespace
}  // namespace kestrel::test

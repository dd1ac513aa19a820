// Stimulus files: the pin-name reader, the loader and its messages, and the events applied by the
// run engine at their stopwatch counts.
#include <gtest/gtest.h>

#include <string>

#include "cpu_fixture.h"
#include "fixtures/file_fixtures.h"
#include "periph/pin_names.h"
#include "periph/stimulus.h"
#include "session.h"

namespace kestrel::test {
namespace {

TEST(PinName, ReadsPortLetterAndBit) {
    struct Case { const char* text; bool ok; uint8_t port, bit; uint16_t endPos; };
    const Case cases[] = {
        {"RB3", true, 1, 3, 3}, {"rb3", true, 1, 3, 3}, {"B3", true, 1, 3, 2},   {"b3,x", true, 1, 3, 2},
        {"A7", true, 0, 7, 2},  {"RA4", true, 0, 4, 3}, {"  a0", true, 0, 0, 4}, {"0B7", true, 1, 7, 3},
        {"A5", false, 0, 0, 2}, {"A6", false, 0, 0, 2}, {"B8", false, 0, 0, 2},  {"C0", false, 0, 0, 2},
        {"R", false, 0, 0, 1},  {"1B0", false, 0, 0, 3}, {"90", false, 0, 0, 2}, {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Session s;
        s.sim.line.set(c.text);
        PinRef pin;
        s.platform.clearTranscript();
        EXPECT_EQ(readPinName(s.sim, false, pin), c.ok) << c.text;
        EXPECT_EQ(s.sim.line.pos, c.endPos) << c.text;
        if (c.ok) {
            EXPECT_EQ(pin.port, c.port) << c.text;
            EXPECT_EQ(pin.bit, c.bit) << c.text;
            EXPECT_EQ(s.platform.transcript(), "") << c.text;
        } else {
            EXPECT_EQ(s.platform.transcript(), std::string(c.endPos, ' ') + "syntax?\n") << c.text;
            s.sim.line.set(c.text);
            s.platform.clearTranscript();
            EXPECT_FALSE(readPinName(s.sim, true, pin));
            EXPECT_EQ(s.platform.transcript(), "") << c.text;
        }
    }
}

// A file of one loaded event, to show which failures leave the previous table alone.
const char* const oneEvent = "cycle RB0\n5 1\n";

TEST(StimulusLoad, EveryFailureMessageAndTheTableAfterIt) {
    std::string tooMany = "cycle RB0\n";
    for (int i = 1; i <= 129; ++i) tooMany += std::to_string(i) + " 1\n";
    struct Case { std::string file; std::string out; uint16_t count; };
    const Case cases[] = {
        {"", "no stimulus in file\n", 0},
        {"; only a comment\n\n  \t! and another\n", "no stimulus in file\n", 0},
        {"steps RB0\n0 1\n", "invalid stimulus file:\n    steps RB0\n\nunknown period type\n", 0},
        {",,\n0 1\n", "invalid stimulus file:\n    ,,\n\nunknown period type\n", 0},
        {"cycle\n0 1\n", "invalid stimulus file:\n    cycle\n\nbad port number\n", 0},
        {"cycle ; no pins\n", "invalid stimulus file:\n    cycle ; no pins\n\nbad port number\n", 0},
        {"cycle RB0 RC0\n", "invalid stimulus file:\n    cycle RB0 RC0\n\nbad port number\n", 0},
        {"cycle RA5\n", "invalid stimulus file:\n    cycle RA5\n\nbad port number\n", 0},
        {"cycle RB0 & RB1\n", "invalid stimulus file:\n    cycle RB0 & RB1\n\nbad port number\n", 0},
        {"cycle RB0 rb0\n0 1\n", "Duplicate pin definition\n    cycle RB0 rb0\n", 0},
        {"cycle RB0\n10 1\n10 0\n", "cycle count not increasing\n    10 0\n", 0},
        {"step RB0\n10 1\n5 0\n0 1\n", "cycle count not increasing\n    0 1\n", 0},
        {"cycle RB0 RA4\n0 1\n", "Bad pin value(s)\n    0 1\n", 0},
        {"cycle RB0\n0 1 0\n", "Bad pin value(s)\n    0 1 0\n", 0},
        {"cycle RB0\n0 1;glued\n", "Bad pin value(s)\n    0 1;glued\n", 0},
        {"cycle RB0\n0 zz\n", "Bad pin value(s)\n    0 zz\n", 0},
        {"cycle RB0\n0 & 1\n", "Bad pin value(s)\n    0 & 1\n", 0},
        // A last line without its line feed, and carriage returns, which are not stored.
        {"cycle RB0\r\n5 1 1", "Bad pin value(s)\n    5 1 1\n", 0},
        {"cycle RB0\r\n5 1 1\r\n", "Bad pin value(s)\n    5 1 1\n", 0},
        {tooMany, "too many stimuli, truncated\n", 128},
        {"cycle RB0\n", "", 0},
        {"; pins\n  cycle RB0 ; comment\n\n0 1 ; high\n  ! skipped\n,; skipped\n100 0\n", "", 2},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        Session s;
        writeFile("one.stm", oneEvent);
        writeFile("f.stm", c.file);
        EXPECT_EQ(s.run("stimulus one.stm"), "");
        EXPECT_EQ(s.run("stimulus f.stm"), c.out) << c.file;
        EXPECT_EQ(s.sim.stimulus.count, c.count) << c.file;
    }
}

TEST(StimulusLoad, ArgumentErrorsLeaveTheTable) {
    ScratchDir dir;
    Session s;
    writeFile("one.stm", oneEvent);
    EXPECT_EQ(s.run("stimulus one.stm"), "");
    EXPECT_EQ(s.run("stimulus"), "        syntax?\n");
    EXPECT_EQ(s.run("stimulus missing.stm"), "                    cannot find stimulus file\n");
    EXPECT_EQ(s.run("stimulus ."), "          cannot find stimulus file (Is a directory)\n");
    EXPECT_EQ(s.run("stimulus one.stm/x"), std::string(18, ' ') + "cannot find stimulus file (Not a directory)\n");
    EXPECT_EQ(s.sim.stimulus.count, 1);
}

TEST(StimulusLoad, OffInAnyCaseEmptiesTheTableSilently) {
    ScratchDir dir;
    Session s;
    writeFile("one.stm", oneEvent);
    for (const char* off : {"stimulus OFF", "stim off", "stimulus oFf"}) {
        EXPECT_EQ(s.run("stimulus one.stm"), "");
        ASSERT_EQ(s.sim.stimulus.count, 1);
        EXPECT_EQ(s.run(off), "") << off;
        EXPECT_EQ(s.sim.stimulus.count, 0) << off;
    }
}

TEST(StimulusLoad, LevelsCyclesAndHeaderPins) {
    ScratchDir dir;
    Session s;
    writeFile("levels.stm", "Cycle RB0 RA4 a0 B7\n7 01 8000 1 FFFF\n");
    EXPECT_EQ(s.run("stimulus levels.stm"), "");
    const StimulusTable& st = s.sim.stimulus;
    ASSERT_EQ(st.count, 1);
    EXPECT_EQ(st.events[0].cycle, 7u);
    EXPECT_EQ(st.events[0].level[1][0], 0x0001);
    EXPECT_EQ(st.events[0].level[0][4], 0x8000);
    EXPECT_EQ(st.events[0].level[0][0], 0xFFFF);
    EXPECT_EQ(st.events[0].level[1][7], 0xFFFF);
    EXPECT_EQ(st.usedPins[0], 0x11);
    EXPECT_EQ(st.usedPins[1], 0x81);
    EXPECT_FALSE(st.periodic);

    // Steps add up; a cycle token without leading digits reads as 0.
    writeFile("steps.stm", "PERIODIC RB0\nx 1\n5 0\n10 1\n");
    EXPECT_EQ(s.run("stimulus steps.stm"), "");
    ASSERT_EQ(st.count, 3);
    EXPECT_EQ(st.events[0].cycle, 0u);
    EXPECT_EQ(st.events[1].cycle, 5u);
    EXPECT_EQ(st.events[2].cycle, 15u);
    EXPECT_TRUE(st.periodic);

    // All fourteen pins fit in a header; a fifteenth name is one too many.
    std::string pins = "A0 A1 A2 A3 A4 A7 B0 B1 B2 B3 B4 B5 B6 B7";
    writeFile("14.stm", "cycle " + pins + "\n0 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n");
    EXPECT_EQ(s.run("stimulus 14.stm"), "");
    EXPECT_EQ(st.count, 1);
    EXPECT_EQ(st.usedPins[0], 0x9F);
    EXPECT_EQ(st.usedPins[1], 0xFF);
    writeFile("15.stm", "cycle " + pins + " B0\n");
    EXPECT_EQ(s.run("stimulus 15.stm"), "invalid stimulus file:\n    cycle " + pins + " B0\n\nbad port number\n");
    EXPECT_EQ(st.count, 0);
}

TEST(StimulusLoad, ALineLongerThan126CharactersGoesOnAsTheNext) {
    ScratchDir dir;
    Session s;
    // 126 characters hold "5 1" and blanks; the rest, "9 0", is a line of its own.
    writeFile("long.stm", "cycle RB0\n5 1" + std::string(123, ' ') + "9 0\n");
    EXPECT_EQ(s.run("stimulus long.stm"), "");
    ASSERT_EQ(s.sim.stimulus.count, 2);
    EXPECT_EQ(s.sim.stimulus.events[1].cycle, 9u);
}

// A powered-on chip running one-cycle instructions (the erased word is ADDLW 0xFF), with a
// stimulus file loaded.
struct StimulusChip : Chip {
    explicit StimulusChip(std::string file, uint8_t option = 0xFF) {
        std::FILE* f = fmemopen(file.data(), file.size(), "rb");
        loadStimulus(sim, f);
        std::fclose(f);
        pokeRegister(sim, reg::OPTION, option);
    }
};

// TMR0 counts the rising RA4 edges the stimulus makes (T0CS = 1, T0SE = 0, prescaler on the
// watchdog), so its value after a run of L cycles tells which events had applied.
TEST(StimulusRun, EventsApplyWhenTheirCycleIsCounted) {
    struct Case { const char* file; uint64_t cycles; uint8_t edges; };
    const Case cases[] = {
        {"cycle RA4\n10 1\n20 0\n30 1\n40 0\n50 1\n", 9, 0},
        {"cycle RA4\n10 1\n20 0\n30 1\n40 0\n50 1\n", 10, 1},
        {"cycle RA4\n10 1\n20 0\n30 1\n40 0\n50 1\n", 29, 1},
        {"cycle RA4\n10 1\n20 0\n30 1\n40 0\n50 1\n", 30, 2},
        {"cycle RA4\n10 1\n20 0\n30 1\n40 0\n50 1\n", 1000, 3},
        {"step RA4\n10 1\n10 0\n10 1\n", 29, 1},
        {"step RA4\n10 1\n10 0\n10 1\n", 30, 2},
        // Repeats every 100 cycles: the cycle-0 line applies with the last one.
        {"periodic RA4\n0 0\n50 1\n50 0\n", 49, 0},
        {"periodic RA4\n0 0\n50 1\n50 0\n", 50, 1},
        {"periodic RA4\n0 0\n50 1\n50 0\n", 149, 1},
        {"periodic RA4\n0 0\n50 1\n50 0\n", 150, 2},
        {"periodic RA4\n0 0\n50 1\n50 0\n", 1050, 11},
    };
    for (const Case& c : cases) {
        StimulusChip chip(c.file, 0xEF);
        chip.run(c.cycles);
        EXPECT_EQ(chip.reg(reg::TMR0), c.edges) << c.file << " after " << c.cycles;
    }
}

TEST(StimulusRun, APeriodicRestartClearsTheStopwatch) {
    StimulusChip chip("periodic RA4\n0 0\n50 1\n50 0\n", 0xEF);
    chip.run(150);
    EXPECT_EQ(chip.sim.run.stopwatchCycles, 50u);
    EXPECT_EQ(chip.sim.run.totalCycles, 150u);
    // The next run goes on from the stopwatch's count: the next edge is 100 cycles after the last.
    chip.run(99);
    EXPECT_EQ(chip.reg(reg::TMR0), 2);
    chip.run(1);
    EXPECT_EQ(chip.reg(reg::TMR0), 3);
}

// A periodic restart reads no host clock: the run reads it at its start and end, and the
// stopwatch's host time is the run's share after the last restart (here 50 of 150 cycles).
TEST(StimulusRun, APeriodicRestartTakesTheStopwatchsHostTimeFromTheRun) {
    ScratchDir dir;
    Session s;
    writeFile("wave.stm", "periodic RB1\n0 0\n50 1\n50 0\n");
    s.run("stimulus wave.stm");
    s.platform.microsecondsPerReading = 1200;
    s.run("execute 96");
    const RunControl& run = s.sim.run;
    EXPECT_EQ(run.stopwatchCycles, 50u);
    EXPECT_EQ(run.runEndMicros - run.runStartMicros, 1200u);
    EXPECT_EQ(run.stopwatchMicros, 400u);
}

TEST(StimulusRun, LaterLinesAndTheFirstShareACycleTheFirstWins) {
    // Lines 0, 100, 100: at 200 the third line and then the first apply in the same cycle.
    StimulusChip chip("periodic RB1 RB2\n0 1 0\n100 0 0\n100 8000 1\n");
    chip.run(199);
    EXPECT_EQ(chip.cpu.pinLevel[1][1], 0x0000);
    chip.run(1);
    EXPECT_EQ(chip.cpu.pinLevel[1][1], 0xFFFF);
    EXPECT_EQ(chip.cpu.pinLevel[1][2], 0x0000);
}

TEST(StimulusRun, ARunPicksUpFromTheStopwatchAndPassesOverEarlierEvents) {
    StimulusChip chip("cycle RB0\n10 1\n30 8000\n");
    chip.run(9);
    EXPECT_EQ(chip.cpu.pinLevel[1][0], 0x0000);
    chip.run(1);
    EXPECT_EQ(chip.cpu.pinLevel[1][0], 0xFFFF);
    EXPECT_TRUE(chip.intcon(intcon::INTF));

    // Loaded while the stopwatch stands at 20: the event at 10 is never applied, not even late.
    StimulusChip late("cycle RB0\n10 1\n30 8000\n");
    late.sim.run.stopwatchCycles = 20;
    late.run(9);
    EXPECT_EQ(late.cpu.pinLevel[1][0], 0x0000);
    EXPECT_FALSE(late.intcon(intcon::INTF));
    late.run(1);
    EXPECT_EQ(late.cpu.pinLevel[1][0], 0x8000);
}

TEST(StimulusRun, AnEventAtTheStopwatchCountAppliesBeforeTheFirstInstruction) {
    StimulusChip chip("cycle RB0 RB1\n0 1 0\n3 0 1\n");
    chip.load(0, {0x0806, 0x0806, 0x0806, 0x0806});  // MOVF PORTB,W
    chip.run(1);
    EXPECT_EQ(chip.cpu.w, 0x01);
    chip.run(2);
    EXPECT_EQ(chip.cpu.w, 0x01);
    chip.run(1);  // the event at 3 applied after the third cycle
    EXPECT_EQ(chip.cpu.w, 0x02);

    // After the stopwatch is cleared the file starts over at the next run.
    chip.sim.run.stopwatchCycles = 0;
    chip.cpu.pc = 0;
    chip.run(1);
    EXPECT_EQ(chip.cpu.w, 0x01);
}

TEST(StimulusRun, MiddleLevelsKeepTheInputBit) {
    StimulusChip chip("cycle RB3\n1 1\n2 8000\n3 01\n4 8000\n");
    chip.run(2);
    EXPECT_EQ(chip.cpu.pinInputs[1] & 0x08, 0x08);
    chip.run(1);
    EXPECT_EQ(chip.cpu.pinInputs[1] & 0x08, 0x00);
    EXPECT_EQ(chip.cpu.pinLevel[1][3], 0x0001);
    chip.run(1);
    EXPECT_EQ(chip.cpu.pinInputs[1] & 0x08, 0x00);
}

TEST(StimulusRun, ANonPeriodicFileEndsAfterItsLastEvent) {
    StimulusChip chip("cycle RA4\n1 1\n2 0\n");
    chip.run(3);
    EXPECT_EQ(chip.sim.timers.due[timer::Stimulus], TimerQueue::never);
    EXPECT_EQ(chip.sim.cycleServices & cycleService::Stimulus, 0u);  // the engine steps it no more
    chip.cpu.pinLevel[0][4] = 0x1234;
    chip.run(1000);
    EXPECT_EQ(chip.cpu.pinLevel[0][4], 0x1234);
}

// The example firmware with the stimulus files written for it, as a user runs them.
TEST(StimulusFirmware, TheButtonCounterCountsThePressesOfItsFile) {
    ScratchDir dir;
    copySource("examples/button_counter.cod", "button_counter.cod");
    copySource("examples/button_presses.stm", "button_presses.stm");
    Session s;
    resetInternal(s.sim);
    EXPECT_EQ(s.run("load button_counter.cod"), "");
    EXPECT_EQ(s.run("stimulus button_presses.stm"), "");
    // 6720 cycles hold the file's five presses, one of them after a bounce that does not count.
    s.run("go ic=1A40");
    EXPECT_EQ(s.run("calc [c]"), "0005\n");
    EXPECT_EQ(s.sim.cpu.regs[reg::PORTA], 0x05);
    // Clearing the stopwatch plays the file again at the next run.
    s.run("stopwatch");
    s.run("go ic=1A40");
    EXPECT_EQ(s.run("calc [c]"), "000A\n");
    // The third press begins at cycle 3600; 100 cycles later, before the bounce, it has counted.
    s.run("reset");
    s.run("go ic=E74");
    EXPECT_EQ(s.run("calc [c]"), "0003\n");
}

TEST(StimulusFirmware, TheFrequencyCounterMeasuresTheSquareWave) {
    ScratchDir dir;
    copySource("examples/freq_counter.cod", "freq_counter.cod");
    copySource("examples/square_250khz.stm", "square_250khz.stm");
    Session s;
    resetInternal(s.sim);
    EXPECT_EQ(s.run("load freq_counter.cod"), "");
    EXPECT_EQ(s.run("stimulus square_250khz.stm"), "");
    s.run("go ic=2710");  // ten gates
    EXPECT_EQ(s.run("calc [c]"), "0032\n");
    EXPECT_EQ(s.sim.cpu.regs[reg::PORTB], 50);
}

}  // namespace
}  // namespace kestrel::test

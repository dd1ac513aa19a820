// The run engine: cycle limits, address breakpoints, abandoned instructions, the trace history,
// counters, and the keys and ticks that arrive while it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cpu_fixture.h"

namespace kestrel::test {
namespace {

TEST(Run, CycleLimitCountsCyclesAndFinishesTheInstruction) {
    struct Case { uint16_t word; uint64_t limit; uint64_t cycles; uint16_t instructions; };
    const Case cases[] = {
        {0x2810, 1, 2, 1},  // GOTO: the limit is met in its first cycle, both run
        {0x2810, 2, 2, 1},
        {0x0000, 1, 1, 1},
        {0x0000, 5, 5, 5},
    };
    for (const Case& c : cases) {
        Chip chip;
        chip.load(0x010, {c.word, c.word, c.word, c.word, c.word});
        chip.cpu.pc = 0x010;
        EXPECT_EQ(chip.run(c.limit), StopReason::InstructionCount);
        EXPECT_EQ(chip.sim.run.runCycles, c.cycles);
        EXPECT_EQ(chip.sim.traceHistory.index, c.instructions);
    }
}

TEST(Run, CountersAddUpOverRuns) {
    Chip chip;
    chip.run(10);
    chip.run(7);
    EXPECT_EQ(chip.sim.run.runCycles, 7u);
    EXPECT_EQ(chip.sim.run.totalCycles, 17u);
    EXPECT_EQ(chip.sim.run.stopwatchCycles, 17u);
}

// A run starts at once, whatever the phase of the tick, and takes its host time from the clock.
TEST(Run, StartsWithoutWaitingForATickAndTimesItselfOnTheHostClock) {
    Chip chip;
    chip.platform.setTickCount(7);
    chip.platform.setHostMicroseconds(123456);
    chip.run(3);
    EXPECT_EQ(chip.platform.tickCount(), 7u);
    EXPECT_EQ(chip.sim.run.runStartMicros, 123456u);
    EXPECT_EQ(chip.sim.run.runEndMicros, 123456u);
}

TEST(Run, AddressBreakpointStopsBeforeTheInstruction) {
    Chip chip;
    chip.sim.run.tempBreaks[0] = {0x030, 0x031};
    chip.sim.run.tempBreaks[1] = {0x005, 0x008};
    chip.sim.run.tempBreakCount = 2;
    EXPECT_EQ(chip.run(0), StopReason::Memory);
    EXPECT_EQ(chip.cpu.pc, 0x005);
    EXPECT_EQ(chip.sim.run.runCycles, 5u);
    EXPECT_FALSE(chip.sim.run.stopFlag);
    EXPECT_EQ(chip.sim.traceHistory.index, 5);
    EXPECT_EQ(chip.sim.traceHistory.entries[5], 0x005);  // written, but the index did not advance

    chip.cpu.pc = 0x1C05;  // an aliased address does not match a range
    chip.sim.run.tempBreaks[1] = {0x005, 0x005};
    chip.run(1);
    EXPECT_EQ(chip.sim.run.stopReason, StopReason::InstructionCount);
}

// The engine decodes the program once per change: a word changed between runs runs as changed.
TEST(Run, ProgramChangedBetweenRunsRunsAsChanged) {
    Chip chip;
    chip.load(0x000, {0x0000, 0x0000, 0x0000});
    chip.run(1);
    chip.load(0x001, {0x3042, 0x0000, 0x2800});  // MOVLW 0x42, NOP, GOTO 0
    chip.run(4);
    EXPECT_EQ(chip.cpu.w, 0x42);
    EXPECT_EQ(chip.cpu.pc, 0x000);
    chip.load(0x000, {0x0100});  // CLRW
    chip.run(1);
    EXPECT_EQ(chip.cpu.w, 0);
}

// After a run the PCL image is the one the last fetch set, also when the last instruction jumped
// or an interrupt was entered; a PCL write, RETFIE and an abandoned instruction set it themselves.
TEST(Run, PclImageAfterTheRunIsTheLastFetchs) {
    Chip chip;
    chip.load(0x000, {0x2834});  // GOTO 0x34
    chip.run(2);
    EXPECT_EQ(chip.cpu.pc, 0x034);
    EXPECT_EQ(chip.reg(reg::PCL), 0x01);

    chip.reg(reg::INTCON) = intcon::GIE | intcon::T0IE | intcon::T0IF;
    chip.run(1);
    EXPECT_EQ(chip.cpu.pc, 0x004);
    EXPECT_EQ(chip.reg(reg::PCL), 0x35);

    chip.load(0x004, {0x3050, 0x0082});  // MOVLW 0x50; MOVWF PCL
    chip.run(3);
    EXPECT_EQ(chip.cpu.pc, 0x050);
    EXPECT_EQ(chip.reg(reg::PCL), 0x50);

    chip.reg(reg::INTCON) = 0;
    chip.load(0x050, {0x0009});  // RETFIE to 0x035
    chip.run(2);
    EXPECT_EQ(chip.cpu.pc, 0x035);
    EXPECT_EQ(chip.reg(reg::PCL), 0x35);

    chip.sim.run.tempBreaks[0] = {0x036, 0x036};
    chip.sim.run.tempBreakCount = 1;
    chip.run(0);
    EXPECT_EQ(chip.cpu.pc, 0x036);
    EXPECT_EQ(chip.reg(reg::PCL), 0x36);
}

TEST(Run, TraceHistoryRecordsEveryExecutedAddress) {
    Chip chip;
    chip.load(0x000, {0x0000, 0x2800});  // NOP; GOTO 0
    chip.run(9);                          // 0, 1, 0, 1, 0, 1
    const uint16_t expected[] = {0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(chip.sim.traceHistory.entries[i], expected[i]);
    EXPECT_EQ(chip.sim.traceHistory.entries[6], 0xFFFF);
}

TEST(Run, LongRunsKeepTimerAndCountersExact) {
    // TMR0 counting through quiet stretches and interrupts: after the run the state is what
    // cycle-by-cycle stepping gives.
    auto program = [](Chip& chip) {
        chip.load(0x000, {0x2806});
        chip.load(0x004, {0x110B, 0x0009});                  // BCF INTCON,T0IF; RETFIE
        chip.load(0x006, {0x3008, 0x0062, 0x30A0, 0x008B});  // OPTION = 0x08; INTCON = GIE | T0IE
        chip.load(0x00A, {0x0AA0, 0x280A});                  // INCF 0x20,F; GOTO 0x00A
    };
    Chip whole, stepped;
    program(whole);
    program(stepped);
    whole.run(5003);
    for (int i = 0; i < 5003 && stepped.sim.run.totalCycles < 5003; ++i) stepped.run(1);
    ASSERT_EQ(whole.sim.run.totalCycles, stepped.sim.run.totalCycles);
    EXPECT_EQ(whole.reg(reg::TMR0), stepped.reg(reg::TMR0));
    EXPECT_EQ(whole.reg(0x20), stepped.reg(0x20));
    EXPECT_EQ(whole.cpu.prescalerCount, stepped.cpu.prescalerCount);
    EXPECT_EQ(whole.cpu.pc, stepped.cpu.pc);
    EXPECT_EQ(whole.reg(reg::INTCON), stepped.reg(reg::INTCON));
    EXPECT_GT(whole.reg(0x20), 0);
}

TEST(Run, RightShiftEscStopsTheRun) {
    Chip chip;
    chip.load(0x000, {0x2800});  // GOTO 0 forever
    chip.platform.queueKeyEvent(0x01, key::Esc, shift::Right);
    EXPECT_EQ(chip.run(0), StopReason::Keypress);
    EXPECT_EQ(chip.sim.run.runCycles, 2u);  // after the instruction in progress
}

TEST(Run, OtherKeysDoNotStopTheRun) {
    Chip chip;
    chip.platform.queueKeyEvent(0x01, key::Esc, shift::Left);
    chip.platform.queueKeyEvent(0x01, key::Esc, shift::Right, true);  // a release
    chip.platform.queueKeyEvent(0x1E, 'a', shift::Right);
    EXPECT_EQ(chip.run(50), StopReason::InstructionCount);
    EXPECT_FALSE(chip.platform.events.pending());
}

TEST(Run, AKeyFromAnotherThreadStopsAnEndlessLoop) {
    Chip chip;
    chip.cpu.configWord = 0x3FFB;  // watchdog off: only the key ends the run
    configChanged(chip.sim);
    chip.load(0x000, {0x0AA0, 0x2800});  // INCF 0x20,F; GOTO 0
    std::thread typist([&chip] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        chip.platform.queueKeyEvent(0x01, key::Esc, shift::Right);
    });
    StopReason reason = chip.run(0);
    typist.join();
    EXPECT_EQ(reason, StopReason::Keypress);
    EXPECT_GT(chip.sim.run.runCycles, 0u);
}

TEST(Run, TicksCountTheTimeLimitDown) {
    Chip chip;
    chip.sim.run.timeLimit = chip.sim.run.timeLeft = 3;
    chip.platform.advanceTicks(2);
    EXPECT_EQ(chip.run(100), StopReason::InstructionCount);
    EXPECT_EQ(chip.sim.run.timeLeft, 1);
    chip.platform.advanceTicks(1);
    EXPECT_EQ(chip.run(0), StopReason::ElapsedTime);
    EXPECT_EQ(chip.sim.run.timeLeft, 0);
}

TEST(Run, TicksWithoutATimeLimitAreIgnored) {
    Chip chip;
    chip.sim.run.timeLeft = 1;
    chip.platform.advanceTicks(5);
    EXPECT_EQ(chip.run(100), StopReason::InstructionCount);
    EXPECT_EQ(chip.sim.run.timeLeft, 1);
}

}  // namespace
}  // namespace kestrel::test

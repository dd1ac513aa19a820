// TMR0 with its prescaler and hold-off, RA4 counting, the watchdog and its periods at every
// prescaler ratio, SLEEP and its endings, and the three resets with the registers each sets.
#include <gtest/gtest.h>

#include "cpu_fixture.h"

namespace kestrel::test {
namespace {

// OPTION value with the instruction clock for TMR0.
constexpr uint8_t internalClock = 0x00, prescalerToWatchdog = option::PSA;
constexpr uint8_t TOPD = status::TO | status::PD;

TEST(Tmr0, WriteHoldsTheTimerForThreeCycles) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, internalClock | prescalerToWatchdog);
    chip.cpu.tmr0Inhibit = 0;
    chip.cpu.w = 0x10;
    chip.load(0x000, {0x0081, 0x0000, 0x0000, 0x0000, 0x0000});  // MOVWF TMR0, then NOPs
    const uint8_t expected[] = {0x10, 0x10, 0x10, 0x11, 0x12};
    for (uint8_t value : expected) {
        chip.run(1);
        EXPECT_EQ(chip.reg(reg::TMR0), value) << "after cycle " << chip.sim.run.totalCycles;
    }
}

TEST(Tmr0, InstructionSeesTheHeldValue) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, internalClock | prescalerToWatchdog);
    chip.cpu.tmr0Inhibit = 0;
    chip.cpu.w = 0x10;
    chip.load(0x000, {0x0081, 0x0000, 0x0000, 0x0801, 0x00A0, 0x0801, 0x00A1});
    chip.run(7);
    EXPECT_EQ(chip.reg(0x20), 0x10);  // read in the third instruction after the write
    EXPECT_EQ(chip.reg(0x21), 0x12);
}

TEST(Tmr0, CountsEveryCycleAndSetsT0ifOnTheWrap) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, internalClock | prescalerToWatchdog);  // T0CS 1 -> 0: held 3 cycles
    EXPECT_EQ(chip.cpu.tmr0Inhibit, 3);
    chip.run(1000);  // program memory holds ADDLW 0xFF everywhere: one cycle each
    EXPECT_EQ(chip.reg(reg::TMR0), (1000 - 3) & 0xFF);
    EXPECT_TRUE(chip.intcon(intcon::T0IF));
}

TEST(Tmr0, PrescalerRatios) {
    for (uint8_t ps = 0; ps < 8; ++ps) {
        Chip chip;
        pokeRegister(chip.sim, reg::OPTION, internalClock | ps);
        uint32_t ratio = 2u << ps;
        EXPECT_EQ(chip.cpu.prescalerRatio, ratio);
        chip.cpu.tmr0Inhibit = 0;
        uint32_t cycles = ratio * 37 + 1;
        chip.run(cycles);
        EXPECT_EQ(chip.reg(reg::TMR0), 37) << "PS " << int(ps);
        EXPECT_EQ(chip.cpu.prescalerCount, 1) << "PS " << int(ps);
        EXPECT_FALSE(chip.intcon(intcon::T0IF));
    }
}

TEST(Tmr0, OptionWriteHoldsOnlyWhenLeavingTheRa4Clock) {
    Chip chip;
    chip.cpu.tmr0Inhibit = 0;
    pokeRegister(chip.sim, reg::OPTION, 0x00);  // T0CS 1 -> 0
    EXPECT_EQ(chip.cpu.tmr0Inhibit, 3);
    chip.cpu.tmr0Inhibit = 0;
    pokeRegister(chip.sim, reg::OPTION, 0x01);  // stays 0
    EXPECT_EQ(chip.cpu.tmr0Inhibit, 0);
    chip.cpu.prescalerCount = 5;
    pokeRegister(chip.sim, reg::OPTION, 0x07);
    EXPECT_EQ(chip.cpu.prescalerCount, 5);  // an OPTION write keeps the count
    pokeRegister(chip.sim, reg::TMR0, 0x00);
    EXPECT_EQ(chip.cpu.prescalerCount, 0);  // a TMR0 write clears it when it belongs to TMR0
}

TEST(Tmr0, Ra4EdgesCountOnTheChosenEdge) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::T0CS | option::PSA);  // RA4, rising edges, no prescaler
    chip.cpu.tmr0Inhibit = 0;
    pinEvent(chip.sim, 0, 4, PinAction::SetHigh);
    pinEvent(chip.sim, 0, 4, PinAction::SetLow);
    pinEvent(chip.sim, 0, 4, PinAction::SetHigh);
    EXPECT_EQ(chip.reg(reg::TMR0), 2);
    pokeRegister(chip.sim, reg::OPTION, option::T0CS | option::T0SE | option::PSA);  // falling edges
    pinEvent(chip.sim, 0, 4, PinAction::SetLow);
    pinEvent(chip.sim, 0, 4, PinAction::SetHigh);
    EXPECT_EQ(chip.reg(reg::TMR0), 3);
}

// The preload is the complement of the cycles of 18 ms, capped at 0xFFFF while the chip model is off.
TEST(Watchdog, PreloadFromTheClock) {
    struct Case { uint32_t frequency; bool chipModel; uint32_t cycles; };
    const Case cases[] = {
        {20000000, false, 0xFFFF}, {4000000, false, 18000}, {14563334, false, 0xFFFF},
        {14563333, false, 0xFFFE}, {32000, false, 144},     {20000000, true, 90000},
        {4000000, true, 18000},    {32000, true, 144},
    };
    for (const Case& c : cases)
        EXPECT_EQ(~watchdogPreload(c.frequency, c.chipModel), c.cycles) << c.frequency << " " << c.chipModel;
}

// The watchdog resets a running program after the cycles of its period: with the prescaler on
// TMR0 at 20 MHz the period is capped at 65 536 cycles, at 4 MHz it is 18 001.
TEST(Watchdog, ResetsAfterItsPeriod) {
    struct Case { uint32_t frequency; uint8_t option; uint64_t cycles; };
    const Case cases[] = {
        {20000000, option::T0CS, 65536},
        {4000000, option::T0CS, 18001},
        {4000000, option::T0CS | option::PSA | 1, 18001 * 2},
        {4000000, option::T0CS | option::PSA | 7, 18001 * 128},
    };
    for (const Case& c : cases) {
        Chip chip;
        chip.sim.clockFrequency = c.frequency;
        chip.cpu.wdtPreload = watchdogPreload(c.frequency);
        resetInternal(chip.sim);
        pokeRegister(chip.sim, reg::OPTION, c.option);
        chip.reg(reg::INTCON) = intcon::GIE;
        chip.reg(reg::PCLATH) = 0x07;
        EXPECT_EQ(chip.run(0), StopReason::WatchdogExpired) << c.cycles;
        EXPECT_EQ(chip.sim.run.runCycles, c.cycles);
        EXPECT_EQ(chip.cpu.pc, 0);
        EXPECT_EQ(chip.reg(reg::STATUS) & status::TO, 0);
        EXPECT_EQ(chip.reg(reg::STATUS) & status::PD, status::PD);
        EXPECT_FALSE(chip.intcon(intcon::GIE));
        EXPECT_EQ(chip.reg(reg::PCLATH), 0);
        EXPECT_EQ(chip.reg(reg::OPTION), 0xFF);
    }
}

TEST(Watchdog, WithoutTheCheckTheResetDoesNotStop) {
    Chip chip;
    chip.cpu.watchdogCheck = false;
    pokeRegister(chip.sim, reg::OPTION, option::T0CS);
    EXPECT_EQ(chip.run(70000), StopReason::InstructionCount);
    EXPECT_EQ(chip.cpu.pc, 70000 - 65536);
}

TEST(Watchdog, ClrwdtClearsCounterAndPrescaler) {
    Chip chip;
    chip.cpu.wdtCounter = 0xFFFF1234;
    chip.cpu.prescalerCount = 17;
    chip.reg(reg::STATUS) = 0;
    chip.load(0x000, {0x0064});
    chip.run(1);
    EXPECT_EQ(chip.cpu.wdtCounter, chip.cpu.wdtPreload);
    EXPECT_EQ(chip.cpu.prescalerCount, 1);  // cleared, then counted in the instruction's cycle
    EXPECT_EQ(chip.reg(reg::STATUS), status::TO | status::PD);
}

TEST(Watchdog, NeverExpiresWhileCleared) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::T0CS);
    chip.load(0x000, {0x0064, 0x2800});  // CLRWDT; GOTO 0
    EXPECT_EQ(chip.run(200000), StopReason::InstructionCount);
}

TEST(Sleep, WakesAtOnceWhenAnEnabledFlagIsPending) {
    Chip chip;
    chip.reg(reg::INTCON) = intcon::T0IE | intcon::T0IF;
    chip.load(0x000, {0x0063, 0x3077});  // SLEEP; MOVLW 0x77
    chip.run(1);
    EXPECT_FALSE(chip.cpu.sleeping);
    EXPECT_EQ(chip.reg(reg::STATUS) & (status::TO | status::PD), status::TO);
    chip.run(1);
    EXPECT_EQ(chip.cpu.w, 0x77);
}

TEST(Sleep, WithGieTheNextInstructionRunsThenTheInterrupt) {
    Chip chip;
    chip.reg(reg::INTCON) = intcon::GIE | intcon::INTE | intcon::INTF;
    chip.load(0x000, {0x0063, 0x3077});
    chip.run(1);
    chip.run(1);
    EXPECT_EQ(chip.cpu.w, 0x77);
    EXPECT_EQ(chip.cpu.pc, 0x004);
    EXPECT_EQ(chip.cpu.stack[0], 0x002);
}

TEST(Sleep, SleepingPassesRecordTheSameAddressAndCountCycles) {
    Chip chip;
    chip.load(0x010, {0x0063});
    chip.cpu.pc = 0x010;
    chip.run(5);
    EXPECT_TRUE(chip.cpu.sleeping);
    EXPECT_EQ(chip.cpu.pc, 0x011);
    EXPECT_EQ(chip.sim.traceHistory.index, 5);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(chip.sim.traceHistory.entries[i], 0x011);
}

// A command's register write between runs leaves the cycles of each sleeping pass at one.
TEST(Sleep, PclWriteOfACommandKeepsOneCyclePerPass) {
    Chip chip;
    chip.load(0x010, {0x0063});
    chip.cpu.pc = 0x010;
    chip.run(1);
    ASSERT_TRUE(chip.cpu.sleeping);
    pokeRegister(chip.sim, reg::PCL, 0x11);
    EXPECT_EQ(chip.cpu.pc, 0x011);
    chip.run(5);
    EXPECT_EQ(chip.sim.run.runCycles, 5u);
    EXPECT_EQ(chip.sim.traceHistory.index, 6);
}

TEST(Sleep, WatchdogWakesWithoutReset) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::T0CS);
    chip.load(0x010, {0x0063});
    chip.cpu.pc = 0x010;
    EXPECT_EQ(chip.run(0), StopReason::WatchdogExpired);
    EXPECT_FALSE(chip.cpu.sleeping);
    EXPECT_EQ(chip.cpu.pc, 0x011);
    EXPECT_EQ(chip.reg(reg::STATUS) & (status::TO | status::PD), 0);
    EXPECT_EQ(chip.sim.run.runCycles, 65536u);  // SLEEP clears the counter before its own cycle counts
}

TEST(Resets, MclrResetDuringARun) {
    Chip chip;
    chip.load(0x010, {0x0000, 0x0000});
    chip.cpu.pc = 0x010;
    chip.reg(reg::STATUS) = status::RP0 | status::TO | status::Z;
    chip.reg(reg::FSR) = 0x44;
    chip.reg(reg::INTCON) = intcon::GIE | intcon::RBIF;
    chip.cpu.eeprom[3] = 0x5A;
    pinEvent(chip.sim, 0, 7, PinAction::SetLow);
    EXPECT_TRUE(chip.cpu.resetRequest);
    EXPECT_EQ(chip.run(1), StopReason::InstructionCount);  // a reset does not stop the run
    EXPECT_EQ(chip.cpu.pc, 0);
    EXPECT_EQ(chip.reg(reg::STATUS), status::TO | status::Z);
    EXPECT_EQ(chip.reg(reg::FSR), 0x44);
    EXPECT_EQ(chip.reg(reg::INTCON), intcon::RBIF);
    EXPECT_EQ(chip.cpu.eeprom[3], 0x5A);
    EXPECT_FALSE(chip.cpu.resetRequest);
}

// TMR0 on the instruction clock counts each cycle once, also in the cycle of a reset. The watchdog
// counts from cycle 2 (cycle 1 runs at the reset's ratio 1:128); from the OPTION write in cycle 2
// TMR0 holds three cycles, counts the following ones and stops in the cycle of the watchdog reset
// (OPTION 0xFF selects the RA4 clock).
TEST(Resets, WatchdogResetCountsItsCycleOnce) {
    Chip chip;
    chip.load(0x000, {0x3008, 0x0062});  // movlw 0x08 (PSA, ratio 1 to the watchdog), option
    chip.cpu.wdtPreload = 0xFFFFFF00;
    chip.cpu.wdtCounter = 0xFFFFFF00;
    EXPECT_EQ(chip.run(0), StopReason::WatchdogExpired);
    EXPECT_EQ(chip.sim.run.runCycles, 257u);
    EXPECT_EQ(chip.reg(reg::TMR0), 257 - 5);
}

TEST(Resets, MclrResetWhileAsleepLeavesToSetAndPdClear) {
    Chip chip;
    chip.load(0x010, {0x0063});
    chip.cpu.pc = 0x010;
    chip.run(3);
    ASSERT_TRUE(chip.cpu.sleeping);
    pinEvent(chip.sim, 0, 7, PinAction::SetLow);
    chip.run(1);
    EXPECT_FALSE(chip.cpu.sleeping);
    EXPECT_EQ(chip.cpu.pc, 0);
    EXPECT_EQ(chip.reg(reg::STATUS) & (status::TO | status::PD), status::TO);
}

TEST(Resets, PowerOnResetValues) {
    Chip chip;
    chip.reg(reg::STATUS) = 0xFF;
    chip.reg(reg::EECON1) = 0xFF;
    chip.reg(0x20) = 0x99;
    chip.cpu.w = 0x42;
    chip.cpu.stackDepth = 3;
    chip.sim.traceHistory.entries[5] = 0x0123;
    powerOnReset(chip.sim);
    EXPECT_EQ(chip.reg(reg::STATUS), 0x18);
    EXPECT_EQ(chip.reg(reg::OPTION), 0xFF);
    EXPECT_EQ(chip.cpu.prescalerRatio, 128);
    EXPECT_EQ(chip.reg(reg::TRISA), 0x1F);
    EXPECT_EQ(chip.reg(reg::TRISB), 0xFF);
    EXPECT_EQ(chip.reg(reg::EECON1), eecon1::WRERR);
    EXPECT_EQ(chip.reg(0x20), 0x99);
    EXPECT_EQ(chip.cpu.w, 0x42);
    EXPECT_EQ(chip.cpu.stackDepth, 0);
    EXPECT_EQ(chip.sim.traceHistory.entries[5], 0xFFFF);
}

// The registers each reset sets and keeps.
TEST(Resets, RegisterTable) {
    enum Kind { PowerOn, Mclr, Watchdog };
    for (Kind kind : {PowerOn, Mclr, Watchdog}) {
        Chip chip;
        chip.cpu.w = 0x42;
        chip.reg(reg::STATUS) = 0xE0 | status::PD | status::Z | status::DC | status::C;  // TO clear
        chip.reg(reg::FSR) = 0x2C;
        chip.reg(reg::TMR0) = 0x77;
        chip.reg(reg::EEADR) = 0x3A;
        chip.reg(reg::EEDATA) = 0x5B;
        chip.reg(reg::PORTA) = 0x0A;
        chip.reg(reg::PORTB) = 0xC3;
        chip.reg(reg::PCLATH) = 0x1C;
        chip.reg(reg::INTCON) = 0xFF;
        chip.reg(reg::EECON1) = 0xFF;
        chip.reg(0x30) = 0x66;
        chip.cpu.pc = 0x123;
        chip.cpu.stackDepth = chip.cpu.stackMax = 3;
        chip.cpu.stackIndex = 3;
        pokeRegister(chip.sim, reg::OPTION, 0x00);
        pokeRegister(chip.sim, reg::TRISA, 0x00);
        pokeRegister(chip.sim, reg::TRISB, 0x00);
        uint8_t status = 0;
        if (kind == PowerOn) {
            powerOnReset(chip.sim);
            status = 0x18;
        } else if (kind == Mclr) {
            mclrReset(chip.sim);
            status = status::PD | status::Z | status::DC | status::C;
        } else {
            watchdogTimeout(chip.sim);
            status = status::PD | status::Z | status::DC | status::C;
        }
        SCOPED_TRACE(kind);
        EXPECT_EQ(chip.cpu.pc, 0u);
        EXPECT_EQ(chip.reg(reg::PCL), 0);
        EXPECT_EQ(chip.reg(reg::PCLATH), 0);
        EXPECT_EQ(chip.reg(reg::STATUS), status);
        EXPECT_EQ(chip.cpu.bankOffset, 0u);
        EXPECT_EQ(chip.reg(reg::OPTION), 0xFF);
        EXPECT_EQ(chip.cpu.prescalerRatio, 128);
        EXPECT_EQ(chip.reg(reg::TRISA), 0x1F);
        EXPECT_EQ(chip.reg(reg::TRISB), 0xFF);
        EXPECT_EQ(chip.reg(reg::INTCON), intcon::RBIF);
        EXPECT_EQ(chip.reg(reg::EEDATA), 0);
        EXPECT_EQ(chip.reg(reg::EECON1), eecon1::WRERR);
        EXPECT_EQ(chip.reg(reg::FSR), kind == PowerOn ? 0 : 0x2C);
        EXPECT_EQ(chip.cpu.w, 0x42);
        EXPECT_EQ(chip.reg(reg::TMR0), 0x77);
        EXPECT_EQ(chip.reg(reg::EEADR), 0x3A);
        EXPECT_EQ(chip.reg(reg::PORTA), 0x0A);
        EXPECT_EQ(chip.reg(reg::PORTB), 0xC3);
        EXPECT_EQ(chip.reg(0x30), 0x66);
        EXPECT_EQ(chip.cpu.stackDepth, 0);
        EXPECT_EQ(chip.cpu.stackMax, 0);
        EXPECT_EQ(chip.cpu.stackIndex, 0);
        EXPECT_EQ(chip.cpu.wdtCounter, chip.cpu.wdtPreload);
        EXPECT_EQ(chip.cpu.prescalerCount, 0);
    }
}

TEST(Resets, ResetCommandTakesTheRb0LevelAsItsHistory) {
    Chip chip;
    chip.sim.ports.resetLevels[1][0] = 0xFFFF;
    resetInternal(chip.sim);  // RB0 high, INTEDG = 1
    chip.reg(reg::INTCON) = 0;
    pinEvent(chip.sim, 1, 0, PinAction::Keep);
    EXPECT_FALSE(chip.intcon(intcon::INTF));
    watchdogTimeout(chip.sim);  // a watchdog reset forgets it
    chip.reg(reg::INTCON) = 0;
    pinEvent(chip.sim, 1, 0, PinAction::Keep);
    EXPECT_TRUE(chip.intcon(intcon::INTF));
}

TEST(Resets, WatchdogResetInTheFirstCycleOfAGotoRunsItsSecondCycle) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::T0CS);  // the watchdog counts every cycle
    chip.cpu.wdtCounter = 0xFFFFFFFF;
    chip.load(0x000, {0x2805});  // GOTO 0x005
    EXPECT_EQ(chip.run(0), StopReason::WatchdogExpired);
    EXPECT_EQ(chip.sim.run.runCycles, 2u);
    EXPECT_EQ(chip.cpu.pc, 0u);
    // The second cycle counts with the reset's OPTION: the prescaler now belongs to the watchdog.
    EXPECT_EQ(chip.cpu.wdtCounter, chip.cpu.wdtPreload);
    EXPECT_EQ(chip.cpu.prescalerCount, 1);
}

TEST(Resets, MclrResetAfterSleepKeepsTheLowBits) {
    Chip chip;
    chip.reg(reg::STATUS) = TOPD | status::C | status::RP0;
    chip.load(0x010, {0x0063});  // SLEEP
    chip.cpu.pc = 0x010;
    chip.run(2);
    ASSERT_TRUE(chip.cpu.sleeping);
    pinEvent(chip.sim, 0, 7, PinAction::SetLow);
    chip.run(1);
    EXPECT_EQ(chip.reg(reg::STATUS), status::TO | status::C);
    pinEvent(chip.sim, 0, 7, PinAction::SetHigh);
    chip.run(1);  // held high: no further reset
    EXPECT_EQ(chip.cpu.pc, 1u);
}

TEST(Tmr0, Tmr0WriteKeepsAPrescalerThatBelongsToTheWatchdog) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::PSA | 7);
    chip.cpu.prescalerCount = 5;
    pokeRegister(chip.sim, reg::TMR0, 0x40);
    EXPECT_EQ(chip.cpu.prescalerCount, 5);
    EXPECT_EQ(chip.cpu.tmr0Inhibit, 3);
}

TEST(Tmr0, HoldOffThenEveryPrescalerRatio) {
    for (uint8_t ps = 0; ps < 8; ++ps) {
        Chip chip;
        pokeRegister(chip.sim, reg::OPTION, ps);  // prescaler on TMR0, instruction clock
        chip.cpu.tmr0Inhibit = 0;
        chip.cpu.prescalerCount = 1;
        pokeRegister(chip.sim, reg::TMR0, 0x10);  // clears the prescaler; held for the run's first three cycles
        uint32_t ratio = 2u << ps;
        chip.run(3 + ratio * 5 - 1);
        EXPECT_EQ(chip.reg(reg::TMR0), 0x14) << "PS " << int(ps);
        chip.run(1);
        EXPECT_EQ(chip.reg(reg::TMR0), 0x15) << "PS " << int(ps);
        EXPECT_EQ(chip.cpu.prescalerCount, 0) << "PS " << int(ps);
    }
}

TEST(Tmr0, HoldOffStandsWhileAsleep) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::INTEDG | option::PSA);  // TMR0 every cycle
    chip.cpu.tmr0Inhibit = 0;
    chip.reg(reg::INTCON) = intcon::INTE;
    chip.cpu.w = 0x10;
    chip.load(0x000, {0x0081, 0x0063, 0x0000, 0x0000, 0x0000});  // MOVWF TMR0; SLEEP; NOPs
    chip.run(12);
    ASSERT_TRUE(chip.cpu.sleeping);
    EXPECT_EQ(chip.cpu.tmr0Inhibit, 2);
    pinEvent(chip.sim, 1, 0, PinAction::SetHigh);  // INTF wakes it
    chip.run(1);
    ASSERT_FALSE(chip.cpu.sleeping);
    chip.run(2);
    EXPECT_EQ(chip.reg(reg::TMR0), 0x10);
    chip.run(1);
    EXPECT_EQ(chip.reg(reg::TMR0), 0x11);
}

TEST(Tmr0, Ra4EdgesThroughEveryPrescalerRatio) {
    for (uint8_t ps = 0; ps < 8; ++ps) {
        Chip chip;
        pokeRegister(chip.sim, reg::OPTION, option::T0CS | ps);  // RA4 rising edges, prescaler on TMR0
        uint32_t ratio = 2u << ps;
        for (uint32_t i = 0; i < ratio * 3 + 1; ++i) {
            pinEvent(chip.sim, 0, 4, PinAction::SetHigh);
            pinEvent(chip.sim, 0, 4, PinAction::SetLow);
        }
        EXPECT_EQ(chip.reg(reg::TMR0), 3) << "PS " << int(ps);
        EXPECT_EQ(chip.cpu.prescalerCount, 1) << "PS " << int(ps);
    }
}

TEST(Tmr0, Ra4ClockConditions) {
    enum Block { None, HoldOff, Asleep, InternalClock, Output };
    struct Case { Block block; uint8_t t0se; PinAction first, second; uint8_t counts; };
    const Case cases[] = {
        {None, 0, PinAction::SetHigh, PinAction::SetLow, 1},        // rising edge counts, falling not
        {None, option::T0SE, PinAction::SetHigh, PinAction::SetLow, 1},  // falling edge counts
        {None, 0, PinAction::Raise, PinAction::Raise, 0},           // levels within the band: no edge
        {HoldOff, 0, PinAction::SetHigh, PinAction::SetLow, 0},
        {Asleep, 0, PinAction::SetHigh, PinAction::SetLow, 0},
        {InternalClock, 0, PinAction::SetHigh, PinAction::SetLow, 0},
        {Output, 0, PinAction::SetHigh, PinAction::SetLow, 1},      // TRIS plays no part
    };
    for (const Case& c : cases) {
        Chip chip;
        uint8_t opt = option::PSA | c.t0se | (c.block == InternalClock ? 0 : option::T0CS);
        pokeRegister(chip.sim, reg::OPTION, opt);
        chip.cpu.tmr0Inhibit = c.block == HoldOff ? 2 : 0;
        chip.cpu.sleeping = c.block == Asleep;
        if (c.block == Output) pokeRegister(chip.sim, reg::TRISA, 0x00);
        pinEvent(chip.sim, 0, 4, c.first);
        pinEvent(chip.sim, 0, 4, c.second);
        EXPECT_EQ(chip.reg(reg::TMR0), c.counts) << c.block << " " << int(c.t0se);
        EXPECT_EQ(chip.cpu.ra4Previous & 0x10, chip.cpu.pinInputs[0] & 0x10);
    }
}

TEST(Tmr0, OptionInstructionLeavingTheRa4ClockHoldsTmr0) {
    Chip chip;  // OPTION = 0xFF after the reset
    chip.cpu.tmr0Inhibit = 0;
    chip.reg(reg::TMR0) = 0;
    chip.load(0x000, {0x3008, 0x0062, 0x0000, 0x0000, 0x0000, 0x0000});  // MOVLW 0x08; OPTION; NOPs
    chip.run(6);
    EXPECT_EQ(chip.reg(reg::TMR0), 2);  // held in the OPTION's cycle and the two after it
}

TEST(Tmr0, NoCountingFromTheInstructionClockWithT0csSet) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::T0CS | 2);  // prescaler on TMR0, RA4 clock
    chip.cpu.configWord = 0x3FFB;
    configChanged(chip.sim);
    chip.run(5000);
    EXPECT_EQ(chip.reg(reg::TMR0), 0);
    EXPECT_EQ(chip.cpu.prescalerCount, 0);
}

// The watchdog period at 32 kHz (N = 144, overflow on the 145th increment) with the prescaler on
// the watchdog at every ratio.
TEST(Watchdog, PeriodAtEveryPrescalerRatio) {
    for (uint8_t ps = 0; ps < 8; ++ps) {
        Chip chip;
        chip.sim.clockFrequency = 32000;
        chip.cpu.wdtPreload = watchdogPreload(32000);
        resetInternal(chip.sim);
        pokeRegister(chip.sim, reg::OPTION, option::T0CS | option::PSA | ps);
        EXPECT_EQ(chip.run(0), StopReason::WatchdogExpired) << "PS " << int(ps);
        EXPECT_EQ(chip.sim.run.runCycles, 145u << ps) << "PS " << int(ps);
    }
}

TEST(Watchdog, DisabledByTheConfigurationWord) {
    Chip chip;
    chip.cpu.configWord = 0x3FFB;
    configChanged(chip.sim);
    pokeRegister(chip.sim, reg::OPTION, option::T0CS);
    EXPECT_EQ(chip.run(200000), StopReason::InstructionCount);
    EXPECT_EQ(chip.cpu.pc, 200000u & 0x1FFF);
}

TEST(Watchdog, WakeFromSleepWithoutTheCheckGoesOn) {
    Chip chip;
    chip.cpu.watchdogCheck = false;
    pokeRegister(chip.sim, reg::OPTION, option::T0CS);
    chip.load(0x010, {0x0063, 0x3077, 0x2812});  // SLEEP; MOVLW 0x77; GOTO $
    chip.cpu.pc = 0x010;
    EXPECT_EQ(chip.run(65536 + 1), StopReason::InstructionCount);
    EXPECT_EQ(chip.cpu.w, 0x77);
    EXPECT_EQ(chip.reg(reg::STATUS) & TOPD, 0);
}

TEST(Sleep, Tmr0StandsAndTheWatchdogPrescalerCountsWhileAsleep) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::PSA | 3);  // TMR0 every cycle, ratio 8 to the watchdog
    chip.cpu.tmr0Inhibit = 0;
    chip.reg(reg::TMR0) = 0;
    chip.load(0x000, {0x0063});
    chip.run(21);  // SLEEP, then 20 passes asleep
    EXPECT_TRUE(chip.cpu.sleeping);
    EXPECT_EQ(chip.reg(reg::TMR0), 0);
    EXPECT_EQ(chip.cpu.wdtCounter, chip.cpu.wdtPreload + 2);  // 21 cycles at ratio 8
    EXPECT_EQ(chip.cpu.prescalerCount, 5);
}

TEST(Sleep, PrescalerOnTmr0StandsWhileAsleep) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, 0x00);  // ratio 2 on TMR0
    chip.cpu.tmr0Inhibit = 0;
    chip.load(0x000, {0x0063});
    chip.run(1);
    uint16_t count = chip.cpu.prescalerCount;
    uint8_t tmr0 = chip.reg(reg::TMR0);
    chip.run(100);
    EXPECT_EQ(chip.cpu.prescalerCount, count);
    EXPECT_EQ(chip.reg(reg::TMR0), tmr0);
    EXPECT_EQ(chip.cpu.wdtCounter, chip.cpu.wdtPreload + 101);
}

TEST(Sleep, EepromWriteEndsAsleepAndWakes) {
    Chip chip;
    chip.reg(reg::EEADR) = 0x07;
    chip.reg(reg::EEDATA) = 0x3C;
    chip.reg(reg::INTCON) = intcon::EEIE;  // no GIE: the processor wakes and goes on
    chip.load(0x000, {0x1683, 0x1508, 0x3055, 0x0089, 0x30AA, 0x0089, 0x1488, 0x0063, 0x3011});
    chip.run(8);  // up to SLEEP
    ASSERT_TRUE(chip.cpu.sleeping);
    EXPECT_EQ(chip.cpu.eeprom[7], 0x3C);
    chip.run(19998 - 1);  // the write ends in the 20 000th cycle from the BSF's: cycle 7 + 19 999
    EXPECT_TRUE(chip.cpu.sleeping);
    chip.run(1);
    EXPECT_FALSE(chip.cpu.sleeping);
    EXPECT_TRUE(chip.reg(reg::EECON1) & eecon1::EEIF);
    chip.run(1);
    EXPECT_EQ(chip.cpu.w, 0x11);
}

// Cycle 1: TMR0 0x10 -> 0x11 (timer step), then the MCLR reset (OPTION = 0xFF). TMR0 is kept by
// the reset, so 0x11.
TEST(Resets, MclrResetKeepsTmr0AtItsCount) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::PSA);  // TMR0 on the instruction clock
    chip.cpu.tmr0Inhibit = 0;
    chip.reg(reg::TMR0) = 0x10;
    chip.load(0x000, {0x0000});
    pinEvent(chip.sim, 0, 7, PinAction::SetLow);
    chip.run(1);
    EXPECT_EQ(chip.cpu.pc, 0u);
    EXPECT_EQ(chip.reg(reg::TMR0), 0x11);
}

// Asleep, prescaler 1:2 on TMR0 with one count in it: neither counts while asleep, and the MCLR
// reset keeps TMR0.
TEST(Resets, MclrResetWhileAsleepKeepsTmr0) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, 0x00);
    chip.cpu.tmr0Inhibit = 0;
    chip.load(0x000, {0x0063});  // SLEEP
    chip.run(1);
    ASSERT_TRUE(chip.cpu.sleeping);
    chip.reg(reg::TMR0) = 0x40;
    chip.cpu.prescalerCount = 1;
    pinEvent(chip.sim, 0, 7, PinAction::SetLow);
    chip.run(1);
    EXPECT_FALSE(chip.cpu.sleeping);
    EXPECT_EQ(chip.reg(reg::TMR0), 0x40);
}

}  // namespace
}  // namespace kestrel::test

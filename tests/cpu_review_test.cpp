// Processor model cases beside the other cpu tests: bank and mirror mapping, the reset table,
// RA4 and prescaler counting, the watchdog at every prescaler ratio, sleep and its endings, the
// data EEPROM write conditions and the pin duties that do not look at TRIS.
#include <gtest/gtest.h>

#include "cpu_fixture.h"

namespace kestrel::test {
namespace {

constexpr uint8_t TOPD = status::TO | status::PD;

// MOVWF f with W = 0x5A under a given STATUS: the canonical register that takes the value.
TEST(ReviewBanks, MovwfReachesTheRegisterOfTheSelectedBank) {
    struct Case { uint8_t status; uint8_t f; uint8_t canonical; uint8_t expected; };
    const Case cases[] = {
        {TOPD | status::RP0, 0x04, reg::FSR, 0x5A},
        {TOPD | status::RP0, 0x06, reg::TRISB, 0x5A},
        {TOPD | status::RP0, 0x08, reg::EECON1, eecon1::WRERR},  // WR stripped without WREN, EEIF and bit 6 dropped
        {TOPD | status::RP0, 0x0A, reg::PCLATH, 0x1A},
        {TOPD | status::RP0, 0x0B, reg::INTCON, 0x5A},
        {TOPD | status::RP0, 0x4F, 0x4F, 0x5A},
        {TOPD | status::RP1 | status::IRP, 0x01, reg::TMR0, 0x5A},  // RP1 and IRP select nothing
        {TOPD | status::RP1 | status::IRP, 0x06, reg::PORTB, 0x5A},
    };
    for (const Case& c : cases) {
        Chip chip;
        chip.reg(reg::STATUS) = c.status;
        chip.cpu.w = 0x5A;
        chip.load(0x000, {static_cast<uint16_t>(0x0080 | c.f)});
        chip.run(1);
        EXPECT_EQ(chip.reg(c.canonical), c.expected) << std::hex << int(c.status) << " f " << int(c.f);
    }
}

TEST(ReviewBanks, BankOneMirrorsOfPclAndStatus) {
    Chip chip;
    chip.reg(reg::STATUS) = TOPD | status::RP0;
    chip.reg(reg::PCLATH) = 0x02;
    chip.cpu.w = 0x40;
    chip.load(0x000, {0x0082});  // MOVWF 0x82 (PCL)
    chip.run(1);
    EXPECT_EQ(chip.cpu.pc, 0x240);
    EXPECT_EQ(chip.sim.run.runCycles, 2u);

    chip.cpu.w = 0x07;
    chip.load(0x240, {0x0083, 0x00A0});  // MOVWF 0x83 (STATUS): clears RP0; MOVWF 0x20 in bank 0
    chip.run(2);
    EXPECT_EQ(chip.reg(reg::STATUS), TOPD | 0x07);
    EXPECT_EQ(chip.reg(0x20), 0x07);
}

TEST(ReviewBanks, MirrorsOfUnimplementedAndMissingRegisters) {
    Chip chip;
    chip.reg(reg::STATUS) = TOPD | status::RP0;
    chip.reg(reg::EEDATA) = 0x11;
    chip.reg(reg::EEADR) = 0x22;
    chip.reg(0x50) = 0x33;  // a stray image byte never shows
    chip.cpu.w = 0x99;
    // MOVWF 0x87; MOVWF 0xD0; MOVF 0x89,W (EECON2, not EEADR); MOVWF 0xA0
    chip.load(0x000, {0x0087, 0x00D0, 0x0809, 0x00A0});
    chip.run(4);
    EXPECT_EQ(chip.reg(0x07), 0);
    EXPECT_EQ(chip.reg(0x50), 0x33);
    EXPECT_EQ(chip.reg(0xD0), 0);
    EXPECT_EQ(chip.reg(0x20), 0x00);
    EXPECT_EQ(chip.reg(reg::EEDATA), 0x11);
    EXPECT_EQ(chip.reg(reg::EEADR), 0x22);
}

TEST(ReviewBanks, IndfIgnoresIrpAndTakesFsrBitSeven) {
    struct Case { uint8_t status; uint8_t fsr; uint8_t canonical; };
    const Case cases[] = {
        {TOPD | status::IRP, 0x20, 0x20},
        {TOPD | status::RP0, 0x20, 0x20},  // RP0 does not bank an indirect access
        {TOPD, 0x81, reg::OPTION},
        {TOPD, 0x86, reg::TRISB},
        {TOPD, 0x06, reg::PORTB},
        {TOPD, 0x8A, reg::PCLATH},
    };
    for (const Case& c : cases) {
        Chip chip;
        chip.reg(reg::STATUS) = c.status;
        chip.reg(reg::FSR) = c.fsr;
        chip.cpu.w = 0x0E;
        chip.load(0x000, {0x0080});  // MOVWF INDF
        chip.run(1);
        EXPECT_EQ(chip.reg(c.canonical), 0x0E) << std::hex << int(c.fsr);
    }
}

TEST(ReviewPc, PclWritesAndSkipsAtTheTopOfMemory) {
    struct Case { uint16_t at; uint16_t word; uint8_t pclath; uint8_t f; uint32_t pc; uint64_t cycles; };
    const Case cases[] = {
        {0x3FF, 0x1C20, 0x00, 0x01, 0x001, 2},   // BTFSS 0x20,0 skips from 0x3FF to 0x001
        {0x0FF, 0x0A82, 0x00, 0x00, 0x001, 2},   // INCF PCL,F at 0x0FF: reads 0x00, writes 0x01
        {0x010, 0x0182, 0x1F, 0x00, 0x1F00, 2},  // CLRF PCL with PCLATH = 0x1F
        {0x010, 0x1782, 0x03, 0x00, 0x391, 2},   // BSF PCL,7: 0x11 | 0x80 in page 3
        {0x010, 0x0882, 0x03, 0x00, 0x311, 2},   // MOVF PCL,F stores what it read: a jump with PCLATH
        {0x010, 0x0802, 0x03, 0x00, 0x011, 1},   // MOVF PCL,W writes nothing
    };
    for (const Case& c : cases) {
        Chip chip;
        chip.load(c.at, {c.word});
        chip.cpu.pc = c.at;
        chip.reg(reg::PCLATH) = c.pclath;
        chip.reg(0x20) = c.f;
        chip.run(1);
        EXPECT_EQ(chip.cpu.pc, c.pc) << std::hex << c.word;
        EXPECT_EQ(chip.sim.run.runCycles, c.cycles) << std::hex << c.word;
    }
}

// With STATUS as the destination, an instruction that affects C, DC or Z keeps its computed flags
// (and the unaffected ones of the three from before); one that affects none stores all six bits.
TEST(ReviewStatus, StatusAsTheDestination) {
    struct Case { uint16_t word; uint8_t before; uint8_t after; };
    const Case cases[] = {
        {0x0183, 0x1F, 0x1F},  // CLRF STATUS: upper bits 0, Z set, C and DC kept
        {0x0E83, 0x1B, 0xB9},  // SWAPF STATUS,F: 0xB1 stored, TO and PD kept
        {0x0A83, 0x1B, 0x1B},  // INCF STATUS,F: 0x1C stored, then Z from the result and C, DC kept
        {0x0C83, 0x19, 0x99},  // RRF STATUS,F: 0x8C stored, C from bit 0, Z and DC from before
    };
    for (const Case& c : cases) {
        Chip chip;
        chip.reg(reg::STATUS) = c.before;
        chip.load(0x000, {c.word});
        chip.run(1);
        EXPECT_EQ(chip.reg(reg::STATUS), c.after) << std::hex << c.word;
        EXPECT_EQ(chip.cpu.bankOffset, (c.after & status::RP0) ? 0x80u : 0u) << std::hex << c.word;
    }
}

// Loops closed by PCL writes of the different instruction kinds, over one long run.
TEST(ReviewPc, PclWriteLoopsInALongRun) {
    struct Case { uint16_t jump; bool loops; };
    const Case cases[] = {
        {0x0182, true},   // CLRF PCL
        {0x0082, true},   // MOVWF PCL with W = 0
        {0x1102, true},   // BCF PCL,2: reads 0x04, writes 0x00
        {0x0F02, false},  // INCFSZ PCL,W: nothing written
    };
    for (const Case& c : cases) {
        Chip chip;
        chip.cpu.configWord = 0x3FFB;
        configChanged(chip.sim);
        chip.cpu.w = 0;
        chip.load(0x000, {0x0AA0, 0x0000, 0x0000, c.jump, 0x0000});  // INCF 0x20,F; NOP; NOP; jump
        chip.run(4000);                                             // 800 loops of 5 cycles
        EXPECT_EQ(chip.reg(0x20), c.loops ? 800 & 0xFF : 4) << std::hex << c.jump;
        EXPECT_EQ(chip.cpu.pc, c.loops ? 0u : 4000u) << std::hex << c.jump;
    }
}

TEST(ReviewPc, CallInAnUpperPageReturnsThere) {
    Chip chip;
    chip.reg(reg::PCLATH) = 0x08;
    chip.load(0x010, {0x2020});  // CALL 0x020 -> 0x820, word at 0x020
    chip.load(0x020, {0x0008});  // RETURN
    chip.cpu.pc = 0x810;
    chip.run(2);
    EXPECT_EQ(chip.cpu.pc, 0x820u);
    EXPECT_EQ(chip.cpu.stack[0], 0x811);
    chip.run(2);
    EXPECT_EQ(chip.cpu.pc, 0x811u);
    EXPECT_EQ(chip.reg(reg::PCL), 0x21);  // from the RETURN's fetch: a return leaves PCL to the next fetch
}

TEST(ReviewStack, PushesWrapAndPopsTakeTheRingWithTheCheckOff) {
    Chip chip;
    chip.cpu.stackCheck = false;
    for (uint16_t a = 0; a < 10; ++a) chip.load(a, {static_cast<uint16_t>(0x2000 | (a + 1))});  // CALL a+1
    chip.load(0x00A, {0x0008, 0x0008});
    chip.run(20);
    EXPECT_EQ(chip.cpu.stackDepth, 10);
    chip.run(2);  // RETURN pops the slot of the tenth push: 0x00A
    EXPECT_EQ(chip.cpu.pc, 0x00Au);
    EXPECT_EQ(chip.cpu.stackDepth, 9);
    EXPECT_EQ(chip.cpu.stackMax, 10);
}

TEST(ReviewStack, UnderflowChecksAbandonRetlwAndRetfie) {
    for (uint16_t word : {0x3455, 0x0009}) {
        Chip chip;
        chip.cpu.w = 0x01;
        chip.load(0x010, {word});
        chip.cpu.pc = 0x010;
        EXPECT_EQ(chip.run(0), StopReason::StackUnderflow) << std::hex << word;
        EXPECT_EQ(chip.cpu.pc, 0x010u);
        EXPECT_EQ(chip.cpu.w, 0x01);
        EXPECT_EQ(chip.cpu.stackDepth, 0);
        EXPECT_EQ(chip.sim.run.runCycles, 0u);
    }
}

// The registers each reset sets and keeps.
TEST(ReviewResets, RegisterTable) {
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

TEST(ReviewResets, ResetCommandTakesTheRb0LevelAsItsHistory) {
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

TEST(ReviewResets, WatchdogResetInTheFirstCycleOfAGotoRunsItsSecondCycle) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::T0CS);  // the watchdog counts every cycle
    chip.cpu.wdtCounter = 0xFFFF;
    chip.load(0x000, {0x2805});  // GOTO 0x005
    EXPECT_EQ(chip.run(0), StopReason::WatchdogExpired);
    EXPECT_EQ(chip.sim.run.runCycles, 2u);
    EXPECT_EQ(chip.cpu.pc, 0u);
    // The second cycle counts with the reset's OPTION: the prescaler now belongs to the watchdog.
    EXPECT_EQ(chip.cpu.wdtCounter, 0);
    EXPECT_EQ(chip.cpu.prescalerCount, 1);
}

TEST(ReviewResets, MclrResetAfterSleepKeepsTheLowBits) {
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

TEST(ReviewTimer, Tmr0WriteKeepsAPrescalerThatBelongsToTheWatchdog) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::PSA | 7);
    chip.cpu.prescalerCount = 5;
    pokeRegister(chip.sim, reg::TMR0, 0x40);
    EXPECT_EQ(chip.cpu.prescalerCount, 5);
    EXPECT_EQ(chip.cpu.tmr0Inhibit, 3);
}

TEST(ReviewTimer, HoldOffThenEveryPrescalerRatio) {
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

TEST(ReviewTimer, HoldOffStandsWhileAsleep) {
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

TEST(ReviewTimer, Ra4EdgesThroughEveryPrescalerRatio) {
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

TEST(ReviewTimer, Ra4ClockConditions) {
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

TEST(ReviewTimer, OptionInstructionLeavingTheRa4ClockHoldsTmr0) {
    Chip chip;  // OPTION = 0xFF after the reset
    chip.cpu.tmr0Inhibit = 0;
    chip.reg(reg::TMR0) = 0;
    chip.load(0x000, {0x3008, 0x0062, 0x0000, 0x0000, 0x0000, 0x0000});  // MOVLW 0x08; OPTION; NOPs
    chip.run(6);
    EXPECT_EQ(chip.reg(reg::TMR0), 2);  // held in the OPTION's cycle and the two after it
}

TEST(ReviewTimer, NoCountingFromTheInstructionClockWithT0csSet) {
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
TEST(ReviewWatchdog, PeriodAtEveryPrescalerRatio) {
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

TEST(ReviewWatchdog, DisabledByTheConfigurationWord) {
    Chip chip;
    chip.cpu.configWord = 0x3FFB;
    configChanged(chip.sim);
    pokeRegister(chip.sim, reg::OPTION, option::T0CS);
    EXPECT_EQ(chip.run(200000), StopReason::InstructionCount);
    EXPECT_EQ(chip.cpu.pc, 200000u & 0x1FFF);
}

TEST(ReviewWatchdog, WakeFromSleepWithoutTheCheckGoesOn) {
    Chip chip;
    chip.cpu.watchdogCheck = false;
    pokeRegister(chip.sim, reg::OPTION, option::T0CS);
    chip.load(0x010, {0x0063, 0x3077, 0x2812});  // SLEEP; MOVLW 0x77; GOTO $
    chip.cpu.pc = 0x010;
    EXPECT_EQ(chip.run(65536 + 1), StopReason::InstructionCount);
    EXPECT_EQ(chip.cpu.w, 0x77);
    EXPECT_EQ(chip.reg(reg::STATUS) & TOPD, 0);
}

TEST(ReviewSleep, Tmr0StandsAndTheWatchdogPrescalerCountsWhileAsleep) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::PSA | 3);  // TMR0 every cycle, ratio 8 to the watchdog
    chip.cpu.tmr0Inhibit = 0;
    chip.reg(reg::TMR0) = 0;
    chip.load(0x000, {0x0063});
    chip.run(21);  // SLEEP, then 20 passes asleep
    EXPECT_TRUE(chip.cpu.sleeping);
    EXPECT_EQ(chip.reg(reg::TMR0), 0);
    EXPECT_EQ(chip.cpu.wdtCounter, 2);       // 21 cycles at ratio 8
    EXPECT_EQ(chip.cpu.prescalerCount, 5);
}

TEST(ReviewSleep, PrescalerOnTmr0StandsWhileAsleep) {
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
    EXPECT_EQ(chip.cpu.wdtCounter, 101);
}

TEST(ReviewSleep, EepromWriteEndsAsleepAndWakes) {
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

TEST(ReviewInterrupts, EntryAfterATakenSkipSavesTheSkippedAddress) {
    Chip chip;
    chip.reg(reg::INTCON) = intcon::GIE | intcon::INTE | intcon::INTF;
    chip.load(0x010, {0x1820});  // BTFSC 0x20,0 on a clear bit
    chip.cpu.pc = 0x010;
    chip.run(1);
    EXPECT_EQ(chip.cpu.pc, 0x004u);
    EXPECT_EQ(chip.cpu.stack[0], 0x012);
    EXPECT_EQ(chip.sim.run.runCycles, 4u);
}

TEST(ReviewInterrupts, Tmr0WrapInAGotoEntersOnceWithTwoCycles) {
    Chip chip;
    pokeRegister(chip.sim, reg::OPTION, option::PSA);
    chip.cpu.tmr0Inhibit = 0;
    chip.reg(reg::TMR0) = 0xFF;
    chip.reg(reg::INTCON) = intcon::GIE | intcon::T0IE;
    chip.load(0x010, {0x2830});  // GOTO 0x030; TMR0 wraps in its first cycle
    chip.cpu.pc = 0x010;
    chip.run(1);
    EXPECT_EQ(chip.cpu.pc, 0x004u);
    EXPECT_EQ(chip.cpu.stack[0], 0x030);
    EXPECT_EQ(chip.cpu.stackDepth, 1);
    EXPECT_EQ(chip.sim.run.runCycles, 4u);
    EXPECT_EQ(chip.reg(reg::TMR0), 3);
}

TEST(ReviewInterrupts, RetfieReentersWhileTheFlagStaysSet) {
    Chip chip;
    chip.reg(reg::INTCON) = intcon::GIE | intcon::INTE | intcon::INTF;
    chip.load(0x004, {0x0009});  // RETFIE without clearing INTF
    chip.load(0x010, {0x0000});
    chip.cpu.pc = 0x010;
    chip.run(1);
    ASSERT_EQ(chip.cpu.pc, 0x004u);
    chip.run(1);  // RETFIE sets GIE, returns to 0x011, and the interrupt is entered again
    EXPECT_EQ(chip.cpu.pc, 0x004u);
    EXPECT_EQ(chip.cpu.stack[0], 0x011);
    EXPECT_EQ(chip.cpu.stackDepth, 1);
    EXPECT_EQ(chip.sim.run.runCycles, 4u);
}

// The unlock sequence and the EECON1 write rules: what reaches the EEPROM byte 0x05.
TEST(ReviewEeprom, WriteConditions) {
    struct Case { const char* name; std::initializer_list<uint16_t> program; bool written; uint8_t eecon1; };
    const Case cases[] = {
        {"standard", {0x1683, 0x1508, 0x3055, 0x0089, 0x30AA, 0x0089, 0x1488}, true, 0x06},
        {"WREN in the same write", {0x1683, 0x3055, 0x0089, 0x30AA, 0x0089, 0x3006, 0x0088}, false, 0x04},
        {"WREN clear", {0x1683, 0x3055, 0x0089, 0x30AA, 0x0089, 0x1488}, false, 0x00},
        {"two cycles between", {0x1683, 0x1508, 0x3055, 0x0089, 0x2805, 0x30AA, 0x0089, 0x1488}, false, 0x06},
        {"0xAA first", {0x1683, 0x1508, 0x30AA, 0x0089, 0x3055, 0x0089, 0x1488}, false, 0x06},
        {"0x55 twice", {0x1683, 0x1508, 0x3055, 0x0089, 0x0000, 0x0089, 0x1488}, false, 0x06},
    };
    for (const Case& c : cases) {
        Chip chip;
        uint16_t a = 0;
        for (uint16_t word : c.program) chip.cpu.program[a++] = word;
        chip.cpu.program[a] = 0x2800 | a;  // GOTO $
        chip.reg(reg::EEADR) = 0x05;
        chip.reg(reg::EEDATA) = 0x99;
        chip.run(20);
        EXPECT_EQ(chip.cpu.eeprom[5] == 0x99, c.written) << c.name;
        EXPECT_EQ(chip.reg(reg::EECON1), c.eecon1) << c.name;
        EXPECT_EQ(chip.cpu.eeWriteTimer != 0, c.written) << c.name;
    }
}

TEST(ReviewEeprom, InterruptBetweenUnlockAndWrFails) {
    Chip chip;
    chip.reg(reg::INTCON) = intcon::INTE;
    chip.load(0x004, {0x1488, 0x0009});  // the routine tries BSF EECON1,WR
    chip.load(0x010, {0x1683, 0x1508, 0x3055, 0x0089, 0x30AA, 0x0089, 0x1488});
    chip.cpu.pc = 0x010;
    chip.reg(reg::EEADR) = 0x05;
    chip.reg(reg::EEDATA) = 0x99;
    chip.run(5);  // up to MOVLW 0xAA
    chip.reg(reg::INTCON) |= intcon::GIE | intcon::INTF;
    chip.run(1);  // MOVWF EECON2 then the interrupt entry
    ASSERT_EQ(chip.cpu.pc, 0x004u);
    chip.run(1);
    EXPECT_EQ(chip.cpu.eeprom[5], 0xFF);
    EXPECT_EQ(chip.cpu.eeWriteTimer, 0);
}

TEST(ReviewEeprom, Eecon1WritesDuringAWrite) {
    Chip chip;
    chip.load(0x000, {0x1683, 0x1508, 0x3055, 0x0089, 0x30AA, 0x0089, 0x1488, 0x1408, 0x1108});
    chip.reg(reg::EEADR) = 0x05;
    chip.reg(reg::EEDATA) = 0x99;
    chip.cpu.eeprom[5] = 0x01;
    chip.run(8);  // ... BSF EECON1,WR; BSF EECON1,RD while the write runs
    EXPECT_EQ(chip.reg(reg::EEDATA), 0x99);  // no read
    EXPECT_EQ(chip.reg(reg::EECON1), eecon1::RD | eecon1::WR | eecon1::WREN);
    chip.run(1);  // BCF EECON1,WREN: taken, and WR stays
    EXPECT_EQ(chip.reg(reg::EECON1), eecon1::RD | eecon1::WR);
}

TEST(ReviewEeprom, ResetDuringAWriteEndsItWithTheByteWritten) {
    Chip chip;
    chip.load(0x000, {0x1683, 0x1508, 0x3055, 0x0089, 0x30AA, 0x0089, 0x1488, 0x0000});
    chip.reg(reg::EEADR) = 0x05;
    chip.reg(reg::EEDATA) = 0x99;
    chip.run(7);
    pinEvent(chip.sim, 0, 7, PinAction::SetLow);
    chip.run(1);
    EXPECT_EQ(chip.cpu.eeprom[5], 0x99);
    EXPECT_EQ(chip.cpu.eeWriteTimer, 0);
    EXPECT_EQ(chip.reg(reg::EECON1), 0);
    EXPECT_EQ(chip.reg(reg::EEDATA), 0);
    pinEvent(chip.sim, 0, 7, PinAction::SetHigh);
    chip.run(30000);
    EXPECT_FALSE(chip.reg(reg::EECON1) & eecon1::EEIF);
}

TEST(ReviewPins, Rb0EdgeIgnoresTris) {
    Chip chip;
    pokeRegister(chip.sim, reg::TRISB, 0x00);
    pinEvent(chip.sim, 1, 0, PinAction::SetHigh);
    EXPECT_TRUE(chip.intcon(intcon::INTF));
}

TEST(ReviewPins, Rb0EdgesFollowTheHysteresis) {
    Chip chip;  // INTEDG = 1
    chip.cpu.pinLevel[1][0] = 0xC000;
    pinEvent(chip.sim, 1, 0, PinAction::Keep);  // within the band: input stays 0
    EXPECT_FALSE(chip.intcon(intcon::INTF));
    for (int i = 0; i < 12; ++i) pinEvent(chip.sim, 1, 0, PinAction::Raise);
    EXPECT_EQ(chip.cpu.pinLevel[1][0], 0xCC00);
    EXPECT_FALSE(chip.intcon(intcon::INTF));
    pinEvent(chip.sim, 1, 0, PinAction::Raise);  // 0xCD00: the edge
    EXPECT_TRUE(chip.intcon(intcon::INTF));
}

TEST(ReviewPins, RbChangeEndsWithAPortbWriteAndIgnoresLatchChanges) {
    Chip chip;  // TRISB = 0xFF
    pinEvent(chip.sim, 1, 5, PinAction::SetHigh);
    chip.load(0x000, {0x0000, 0x0086, 0x0000});  // NOP; MOVWF PORTB; NOP
    chip.run(1);
    EXPECT_TRUE(chip.intcon(intcon::RBIF));
    chip.reg(reg::INTCON) = 0;
    chip.run(2);
    EXPECT_FALSE(chip.intcon(intcon::RBIF));

    pokeRegister(chip.sim, reg::TRISB, 0x0F);
    chip.cpu.w = 0xF0;
    chip.load(0x003, {0x0086, 0x0000});  // the latch of output pins changes: no RB change
    chip.run(2);
    EXPECT_FALSE(chip.intcon(intcon::RBIF));
}

TEST(ReviewPins, RbChangeWithRbieAndGieEntersTheInterrupt) {
    Chip chip;
    chip.reg(reg::INTCON) = intcon::GIE | intcon::RBIE;
    chip.load(0x000, {0x2800});  // GOTO 0
    chip.run(10);
    ASSERT_EQ(chip.cpu.stackDepth, 0);
    pinEvent(chip.sim, 1, 6, PinAction::SetHigh);
    chip.run(1);
    EXPECT_EQ(chip.cpu.pc, 0x004u);
    EXPECT_TRUE(chip.intcon(intcon::RBIF));
}

TEST(ReviewPins, PortReadsForBothSwitchSettings) {
    struct Case { bool useTris; uint8_t port; uint8_t tris; uint8_t latch; uint8_t inputs; uint8_t expected; };
    const Case cases[] = {
        {true, 1, 0xF0, 0x3C, 0xA5, 0xAC},
        {false, 1, 0xF0, 0x3C, 0xA5, 0xA5},
        {true, 0, 0x03, 0x1C, 0x83, 0x1F},  // TRISA bit 7 is 0: the MCLR bit shows only without TRIS
        {false, 0, 0x03, 0x1C, 0x83, 0x83},
    };
    for (const Case& c : cases) {
        Chip chip;
        chip.cpu.readUsesTris = c.useTris;
        pokeRegister(chip.sim, c.port == 0 ? reg::TRISA : reg::TRISB, c.tris);
        chip.reg(reg::PORTA + c.port) = c.latch;
        chip.cpu.pinInputs[c.port] = c.inputs;
        chip.load(0x000, {static_cast<uint16_t>(0x0805 + c.port)});  // MOVF PORTx,W
        chip.run(1);
        EXPECT_EQ(chip.cpu.w, c.expected) << c.useTris << " port " << int(c.port);
        EXPECT_EQ(chip.reg(reg::PORTA + c.port), c.expected);
    }
}

TEST(ReviewPins, PortWriteDoesNothingBeyondTheRegisterWrite) {
    Chip chip;
    chip.cpu.pinInputs[1] = 0x10;
    chip.cpu.pinLevel[1][4] = 0xFFFF;
    chip.cpu.w = 0x0F;
    chip.load(0x000, {0x0086, 0x0085});  // MOVWF PORTB; MOVWF PORTA
    chip.run(2);
    EXPECT_EQ(chip.reg(reg::PORTB), 0x0F);
    EXPECT_EQ(chip.reg(reg::PORTA), 0x0F);
    EXPECT_EQ(chip.cpu.pinInputs[1], 0x10);
    EXPECT_EQ(chip.cpu.pinLevel[1][4], 0xFFFF);
    EXPECT_EQ(chip.cpu.pinLevel[1][0], 0);
    EXPECT_EQ(chip.cpu.rbChangeRef, 0x10);
}

// Cycle 1: TMR0 0x10 -> 0x11 (timer step), then the MCLR reset (OPTION = 0xFF). TMR0 is kept by
// the reset, so 0x11.
TEST(ResetInRun, MclrResetKeepsTmr0AtItsCount) {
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
TEST(ResetInRun, MclrResetWhileAsleepKeepsTmr0) {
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

// Interrupt entry and the data EEPROM: unlock sequence, write conditions and timing, reads and locks.
#include <gtest/gtest.h>

#include "cpu_fixture.h"

namespace kestrel::test {
namespace {

// A cycle limit of 1 still lets the whole step finish: one cycle for the NOP plus two for the
// entry gives 3. The stacked 0x011 is the instruction that would have run next.
TEST(Interrupts, EnteredAfterTheInstructionWithTwoMoreCycles) {
    Chip chip;
    chip.reg(reg::INTCON) = intcon::GIE | intcon::T0IE | intcon::T0IF;
    chip.load(0x010, {0x0000});
    chip.cpu.pc = 0x010;
    chip.run(1);
    EXPECT_EQ(chip.cpu.pc, 0x004);
    EXPECT_EQ(chip.cpu.stack[0], 0x011);
    EXPECT_EQ(chip.cpu.stackDepth, 1);
    EXPECT_EQ(chip.sim.run.runCycles, 3u);
    EXPECT_FALSE(chip.intcon(intcon::GIE));
    EXPECT_TRUE(chip.intcon(intcon::T0IF));  // the routine clears the flag
}

// The return address is taken after the jump has set the program counter, so it is 0x030 and not
// 0x011. Two cycles for the GOTO and two for the entry make 4.
TEST(Interrupts, SavesTheTargetOfAJump) {
    Chip chip;
    chip.reg(reg::INTCON) = intcon::GIE | intcon::RBIE | intcon::RBIF;
    chip.load(0x010, {0x2830});  // GOTO 0x030
    chip.cpu.pc = 0x010;
    chip.run(1);
    EXPECT_EQ(chip.cpu.stack[0], 0x030);
    EXPECT_EQ(chip.sim.run.runCycles, 4u);
}

// An entry needs three bits together: the source's flag, its enable bit and GIE. Each row that
// stays out lacks exactly one of them. The EEPROM flag is the odd one, as it sits in EECON1 while
// its enable bit is in INTCON.
TEST(Interrupts, EachSourceNeedsItsEnableBit) {
    struct Case { uint8_t intcon; uint8_t eecon1; bool entered; };
    const Case cases[] = {
        {intcon::GIE | intcon::T0IF, 0, false},
        {intcon::GIE | intcon::INTE | intcon::INTF, 0, true},
        {intcon::GIE | intcon::RBIE, 0, false},
        {intcon::GIE | intcon::EEIE, eecon1::EEIF, true},
        {intcon::EEIE, eecon1::EEIF, false},  // no GIE
    };
    for (const Case& c : cases) {
        Chip chip;
        chip.reg(reg::INTCON) = c.intcon;
        chip.reg(reg::EECON1) = c.eecon1;
        chip.load(0x010, {0x0000});
        chip.cpu.pc = 0x010;
        chip.run(1);
        EXPECT_EQ(chip.cpu.pc == 0x004, c.entered) << std::hex << int(c.intcon);
    }
}

// Entry clears GIE, which keeps the second pending source from nesting. The five cycles are NOP 1,
// entry 2, MOVF 1 and MOVWF 1, so 0x20 holds INTCON as the routine sees it: both flags still set,
// GIE gone.
TEST(Interrupts, TwoSourcesEnterOnce) {
    Chip chip;
    chip.reg(reg::INTCON) = intcon::GIE | intcon::T0IE | intcon::T0IF | intcon::INTE | intcon::INTF;
    chip.load(0x010, {0x0000});
    chip.load(0x004, {0x080B, 0x00A0});  // MOVF INTCON,W; MOVWF 0x20
    chip.cpu.pc = 0x010;
    chip.run(5);
    EXPECT_EQ(chip.cpu.stackDepth, 1);
    EXPECT_EQ(chip.reg(0x20), intcon::T0IE | intcon::T0IF | intcon::INTE | intcon::INTF);
}

// No cycle limit is given, so only the overflow can end this run. The entry still completes its
// jump and clears GIE, but the depth stays at 8.
TEST(Interrupts, FullStackStillEntersButStops) {
    Chip chip;
    chip.cpu.stackDepth = 8;
    chip.reg(reg::INTCON) = intcon::GIE | intcon::T0IE | intcon::T0IF;
    chip.load(0x010, {0x0000});
    chip.cpu.pc = 0x010;
    EXPECT_EQ(chip.run(0), StopReason::StackOverflow);
    EXPECT_EQ(chip.cpu.pc, 0x004);
    EXPECT_FALSE(chip.intcon(intcon::GIE));
    EXPECT_EQ(chip.cpu.stackDepth, 8);
}

// Bank 1 is selected and WREN set first; EEADR = 0x05, EEDATA = 0x99.
constexpr uint16_t unlockProgram[] = {
    0x1683,  // BSF STATUS,RP0
    0x1508,  // BSF EECON1,WREN
    0x3055,  // MOVLW 0x55
    0x0089,  // MOVWF EECON2
    0x30AA,  // MOVLW 0xAA
    0x0089,  // MOVWF EECON2
    0x1488,  // BSF EECON1,WR
};

// Puts the first six words at address 0, then the requested NOPs, then the WR instruction, so the
// NOPs fall between the second EECON2 write and WR. EEADR and EEDATA are overwritten on every
// call; a test that wants other values must set them afterwards.
void loadUnlock(Chip& chip, int nopsBeforeWr) {
    uint16_t a = 0;
    for (int i = 0; i < 6; ++i) chip.cpu.program[a++] = unlockProgram[i];
    for (int i = 0; i < nopsBeforeWr; ++i) chip.cpu.program[a++] = 0x0000;
    chip.cpu.program[a] = unlockProgram[6];
    chip.reg(reg::EEADR) = 0x05;
    chip.reg(reg::EEDATA) = 0x99;
}

// Shares its name with the namespace of bit constants. Both work in one expression because a name
// before :: is looked up only among namespaces and types.
bool eecon1(Chip& chip, uint8_t bit) { return (chip.reg(reg::EECON1) & bit) != 0; }

// Seven one-cycle instructions start the write. 4 ms is 20000 instruction cycles here, and the
// BSF's own cycle is the first, so 19999 more are needed: after 19998 WR is still set, and one
// more clears it and raises EEIF.
TEST(Eeprom, UnlockedWriteStoresAtOnceAndEndsIn4ms) {
    Chip chip;
    loadUnlock(chip, 0);
    chip.run(7);
    EXPECT_EQ(chip.cpu.eeprom[5], 0x99);
    EXPECT_TRUE(eecon1(chip, eecon1::WR));
    chip.run(19998);  // the 19 999th cycle counted from the BSF's own one
    EXPECT_TRUE(eecon1(chip, eecon1::WR));
    EXPECT_FALSE(eecon1(chip, eecon1::EEIF));
    chip.run(1);
    EXPECT_FALSE(eecon1(chip, eecon1::WR));
    EXPECT_TRUE(eecon1(chip, eecon1::EEIF));
}

// Checks the same boundary without stopping in between, so the end of the write can't depend on
// where a run is split.
TEST(Eeprom, WriteTimingInOneRun) {
    for (uint64_t cycles : {7 + 19998, 7 + 19999}) {
        Chip chip;
        loadUnlock(chip, 0);
        chip.run(cycles);
        EXPECT_EQ(eecon1(chip, eecon1::EEIF), cycles == 7 + 19999) << cycles;
    }
}

// At 4 MHz an instruction cycle lasts 1 µs, so 4 ms is 4000 cycles: the BSF's own and 3999 after
// it.
TEST(Eeprom, WriteTimeFollowsTheClock) {
    Chip chip;
    chip.sim.clockFrequency = 4000000;
    loadUnlock(chip, 0);
    chip.run(7 + 3999);
    EXPECT_TRUE(eecon1(chip, eecon1::EEIF));
}

TEST(Eeprom, AnythingBetweenUnlockAndWrWritesNothing) {
    Chip chip;
    loadUnlock(chip, 1);
    chip.run(8);
    EXPECT_EQ(chip.cpu.eeprom[5], 0xFF);
    EXPECT_EQ(chip.cpu.eeWriteTimer, 0);
    EXPECT_TRUE(eecon1(chip, eecon1::WR));  // stays set until the next reset
}

// The NOP stretches the gap between the EECON2 writes from one cycle to two. The values and their
// order are right and WR follows directly, yet the byte stays 0xFF.
TEST(Eeprom, UnlockNeedsExactlyOneCycleBetweenTheTwoWrites) {
    Chip chip;
    chip.load(0x000, {0x1683, 0x1508, 0x3055, 0x0089, 0x30AA, 0x0000, 0x0089, 0x1488});
    chip.reg(reg::EEADR) = 0x05;
    chip.run(8);
    EXPECT_EQ(chip.cpu.eeprom[5], 0xFF);
}

TEST(Eeprom, LockedWhileWriting) {
    Chip chip;
    loadUnlock(chip, 0);
    chip.run(7);
    // pokeRegister goes through the register's write rules, which refuse the change during a
    // write. Assigning through reg() would store straight into the array and prove nothing.
    pokeRegister(chip.sim, reg::EEDATA, 0x11);
    pokeRegister(chip.sim, reg::EEADR, 0x22);
    EXPECT_EQ(chip.reg(reg::EEDATA), 0x99);
    EXPECT_EQ(chip.reg(reg::EEADR), 0x05);
}

TEST(Eeprom, ReadCompletesInTheInstruction) {
    Chip chip;
    chip.cpu.eeprom[0x3F] = 0x6B;
    chip.reg(reg::EEADR) = 0x3F;
    // EECON1 and EEDATA share the low address 0x08 in different banks, so RP0 has to be cleared
    // before the MOVF.
    chip.load(0x000, {0x1683, 0x1408, 0x1283, 0x0808});  // BSF RP0; BSF EECON1,RD; BCF RP0; MOVF EEDATA,W
    chip.run(4);
    EXPECT_EQ(chip.cpu.w, 0x6B);
    EXPECT_FALSE(eecon1(chip, eecon1::RD));
}

TEST(Eeprom, AddressBeyondTheArray) {
    Chip chip;
    chip.reg(reg::EEADR) = 0x40;
    chip.reg(reg::EEDATA) = 0x12;
    chip.reg(reg::EECON1) = eecon1::WREN;
    pokeRegister(chip.sim, reg::EECON1, eecon1::RD);
    EXPECT_EQ(chip.reg(reg::EEDATA), 0x12);
    loadUnlock(chip, 0);
    // loadUnlock has just set EEADR to 0x05, so the outside address must be put back. The write
    // then takes its full time and raises EEIF, but no byte changes; the loop would also catch an
    // address wrapped to 0.
    chip.reg(reg::EEADR) = 0x40;
    chip.run(7 + 19999);
    for (uint8_t b : chip.cpu.eeprom) EXPECT_EQ(b, 0xFF);
    EXPECT_TRUE(eecon1(chip, eecon1::EEIF));
}

TEST(Eeprom, AnyEecon1WriteClearsEeif) {
    // BSF reads the register with EEIF set and writes that 1 back, and the flag is cleared all the
    // same.
    for (uint16_t word : {0x1208, 0x1508}) {  // BCF EECON1,EEIF; BSF EECON1,WREN
        Chip chip;
        chip.reg(reg::EECON1) = eecon1::EEIF;
        chip.reg(reg::STATUS) |= status::RP0;
        chip.load(0x000, {word});
        chip.run(1);
        EXPECT_FALSE(eecon1(chip, eecon1::EEIF)) << std::hex << word;
    }
}

TEST(Eeprom, ContentsAndWrerrSurviveResets) {
    Chip chip;
    chip.cpu.eeprom[1] = 0x01;
    chip.reg(reg::EECON1) = 0xFF;
    mclrReset(chip.sim);
    watchdogTimeout(chip.sim);
    powerOnReset(chip.sim);
    EXPECT_EQ(chip.cpu.eeprom[1], 0x01);
    EXPECT_EQ(chip.reg(reg::EECON1), eecon1::WRERR);
}

// The skip has already moved the program counter, so returning from the routine won't run the
// skipped word at 0x011. Skip and entry take two cycles each.
TEST(Interrupts, EntryAfterATakenSkipSavesTheSkippedAddress) {
    Chip chip;
    chip.reg(reg::INTCON) = intcon::GIE | intcon::INTE | intcon::INTF;
    chip.load(0x010, {0x1820});  // BTFSC 0x20,0 on a clear bit
    chip.cpu.pc = 0x010;
    chip.run(1);
    EXPECT_EQ(chip.cpu.pc, 0x004u);
    EXPECT_EQ(chip.cpu.stack[0], 0x012);
    EXPECT_EQ(chip.sim.run.runCycles, 4u);
}

TEST(Interrupts, Tmr0WrapInAGotoEntersOnceWithTwoCycles) {
    Chip chip;
    // Poked rather than assigned, so that state derived from OPTION follows. With PSA set TMR0
    // counts every cycle, and a zero tmr0Inhibit lets it start at once: four cycles take it from
    // 0xFF through 0x00 to 3.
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

// RETFIE pops 0x011 and the new entry pushes it again, so the depth stays 1 and nothing at 0x011
// runs in between. runCycles starts afresh with each run: 2 for RETFIE plus 2 for the entry.
TEST(Interrupts, RetfieReentersWhileTheFlagStaysSet) {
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
TEST(Eeprom, WriteConditions) {
    struct Case { const char* name; std::initializer_list<uint16_t> program; bool written; uint8_t eecon1; };
    // The final EECON1 tells the failures apart. If WREN was not set beforehand, WR doesn't stick
    // (0x04 or 0x00); if only the unlock failed, WR stays set with no write running (0x06). The
    // GOTO in the fourth row jumps to the next word, adding cycles without changing the flow. In
    // the sixth, the NOP keeps the usual gap, so only the repeated value is wrong.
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
        // Parks the program in a loop on itself, for example 0x2807 after seven words. Twenty
        // cycles are far fewer than a write needs, so a started one still shows in eeWriteTimer.
        chip.cpu.program[a] = 0x2800 | a;  // GOTO $
        chip.reg(reg::EEADR) = 0x05;
        chip.reg(reg::EEDATA) = 0x99;
        chip.run(20);
        EXPECT_EQ(chip.cpu.eeprom[5] == 0x99, c.written) << c.name;
        EXPECT_EQ(chip.reg(reg::EECON1), c.eecon1) << c.name;
        EXPECT_EQ(chip.cpu.eeWriteTimer != 0, c.written) << c.name;
    }
}

TEST(Eeprom, InterruptBetweenUnlockAndWrFails) {
    Chip chip;
    chip.reg(reg::INTCON) = intcon::INTE;
    chip.load(0x004, {0x1488, 0x0009});  // the routine tries BSF EECON1,WR
    chip.load(0x010, {0x1683, 0x1508, 0x3055, 0x0089, 0x30AA, 0x0089, 0x1488});
    chip.cpu.pc = 0x010;
    chip.reg(reg::EEADR) = 0x05;
    chip.reg(reg::EEDATA) = 0x99;
    chip.run(5);  // up to MOVLW 0xAA
    // GIE and INTF are raised only now, so the entry falls right after the second EECON2 write.
    // Bank 1 is still selected in the routine, so its BSF does reach EECON1, but the entry has
    // broken the sequence.
    chip.reg(reg::INTCON) |= intcon::GIE | intcon::INTF;
    chip.run(1);  // MOVWF EECON2 then the interrupt entry
    ASSERT_EQ(chip.cpu.pc, 0x004u);
    chip.run(1);
    EXPECT_EQ(chip.cpu.eeprom[5], 0xFF);
    EXPECT_EQ(chip.cpu.eeWriteTimer, 0);
}

TEST(Eeprom, Eecon1WritesDuringAWrite) {
    Chip chip;
    chip.load(0x000, {0x1683, 0x1508, 0x3055, 0x0089, 0x30AA, 0x0089, 0x1488, 0x1408, 0x1108});
    chip.reg(reg::EEADR) = 0x05;
    chip.reg(reg::EEDATA) = 0x99;
    chip.cpu.eeprom[5] = 0x01;
    chip.run(8);  // ... BSF EECON1,WR; BSF EECON1,RD while the write runs
    EXPECT_EQ(chip.reg(reg::EEDATA), 0x99);  // no read
    // A completed read would have cleared RD; here it stays set because the running write blocks
    // the read.
    EXPECT_EQ(chip.reg(reg::EECON1), eecon1::RD | eecon1::WR | eecon1::WREN);
    chip.run(1);  // BCF EECON1,WREN: taken, and WR stays
    EXPECT_EQ(chip.reg(reg::EECON1), eecon1::RD | eecon1::WR);
}

// The byte is stored when WR is set, so the reset only drops the remaining time. WRERR isn't
// raised either, as EECON1 reads 0.
TEST(Eeprom, ResetDuringAWriteEndsItWithTheByteWritten) {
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
    // Longer than a whole write, so a timer that had outlived the reset would have set EEIF by
    // now.
    chip.run(30000);
    EXPECT_FALSE(chip.reg(reg::EECON1) & eecon1::EEIF);
}

}  // namespace
}  // namespace kestrel::test

// Register breakpoints inside the access path: direct, mirrored and indirect forms, value tests on
// reads and writes, and abandoned instructions.
#include <gtest/gtest.h>

#include "cpu_fixture.h"

namespace kestrel::test {
namespace {

struct Checks : Chip {
    // An entry takes effect through two fields: the list with its count, and regBreaksInForce,
    // which tells a run how many entries to test. Setting both here stands for a list that is
    // switched on. There is no bounds check, so a test must not add more entries than the array
    // holds.
    void breakOn(RegBreakpoint b) {
        sim.regBreakpoints.entries[sim.regBreakpoints.count++] = b;
        sim.run.regBreaksInForce = sim.regBreakpoints.count;
    }
};

// The access bits are 1 for reads and 2 for writes, so the default of 3 stops at both. The fourth
// field is 0, which leaves the value test off.
RegBreakpoint on(uint16_t first, uint8_t access = 3) { return RegBreakpoint{first, first, access, 0, 0, 0xFF}; }
// The parameters come as mask then value, as in the typed form, but the struct stores value before
// mask, so the two are swapped in the initialiser.
RegBreakpoint onValue(uint16_t first, uint8_t access, uint8_t mask, uint8_t value) {
    return RegBreakpoint{first, first, access, 1, value, mask};
}

TEST(RegisterChecks, AnAccessStopsBeforeTheInstruction) {
    Checks chip;
    chip.breakOn(on(0x0C));
    chip.load(0x010, {0x0000, 0x0A8C});  // NOP; INCF 0x0C,F
    chip.cpu.pc = 0x010;
    chip.reg(0x0C) = 0x41;
    // With a limit of 0 no cycle count ends the run, so the breakpoint has to. The NOP is the one
    // cycle counted; the INCF costs nothing because it is abandoned.
    EXPECT_EQ(chip.run(0), StopReason::Register);
    EXPECT_EQ(chip.cpu.pc, 0x011);
    EXPECT_EQ(chip.reg(reg::PCL), 0x11);
    EXPECT_EQ(chip.reg(0x0C), 0x41);
    EXPECT_EQ(chip.sim.run.runCycles, 1u);
    EXPECT_FALSE(chip.sim.run.stopFlag);
}

TEST(RegisterChecks, WriteBreakpointOnTheDestinationLeavesEverythingAsItWas) {
    Checks chip;
    chip.breakOn(on(0x20, 2));
    chip.load(0x010, {0x07A0});  // ADDWF 0x20,F
    chip.cpu.pc = 0x010;
    chip.cpu.w = 0xFF;
    chip.reg(0x20) = 0x01;
    chip.reg(reg::STATUS) = 0x18;
    // The read of 0x20 passes and the stop comes at the write, when the sum is already known.
    // FF+01 is 00 with carry, digit carry and zero, which would turn STATUS from 18 into 1F, so
    // the flags must not be stored before the write is allowed.
    EXPECT_EQ(chip.run(0), StopReason::Register);
    EXPECT_EQ(chip.reg(0x20), 0x01);
    EXPECT_EQ(chip.cpu.w, 0xFF);
    EXPECT_EQ(chip.reg(reg::STATUS), 0x18);
    EXPECT_EQ(chip.cpu.pc, 0x010);
}

TEST(RegisterChecks, AbandonedSkipAndReadIntoW) {
    Checks chip;
    chip.breakOn(on(0x20, 2));
    chip.load(0x010, {0x0BA0, 0x0820});  // DECFSZ 0x20,F (stopped at its write); MOVF 0x20,W
    chip.cpu.pc = 0x010;
    chip.reg(0x20) = 0x01;
    // 01 counts down to 00, which would skip the next word and leave the program counter at 0x012.
    // The skip must wait until the write has gone through.
    chip.run(0);
    EXPECT_EQ(chip.cpu.pc, 0x010);  // no skip
    EXPECT_EQ(chip.reg(0x20), 0x01);

    Checks reads;
    reads.breakOn(on(0x20, 1));
    reads.load(0x000, {0x0820});
    reads.cpu.w = 0x77;
    reads.run(0);
    EXPECT_EQ(reads.cpu.w, 0x77);
}

TEST(RegisterChecks, WriteValueTest) {
    Checks chip;
    chip.breakOn(onValue(0x0C, 2, 0xFF, 0x05));
    chip.load(0x000, {0x3004, 0x008C, 0x3005, 0x008C});  // MOVLW 4; MOVWF 0x0C; MOVLW 5; MOVWF 0x0C
    // The test looks at the value about to be written. The 4 does not match and is stored; the 5
    // matches, so the second MOVWF is abandoned and the register keeps 4.
    EXPECT_EQ(chip.run(0), StopReason::RegisterWriteValue);
    EXPECT_EQ(chip.reg(0x0C), 0x04);
    EXPECT_EQ(chip.cpu.pc, 0x003);
}

TEST(RegisterChecks, ReadValueTestStopsAfterTheInstruction) {
    Checks chip;
    chip.breakOn(onValue(0x0C, 1, 0xF0, 0x30));
    chip.load(0x000, {0x080C, 0x0A8C, 0x080C, 0x0000});  // MOVF 0x0C,W; INCF 0x0C,F; MOVF 0x0C,W
    chip.reg(0x0C) = 0x2F;
    // INCF reads 0x2F and writes 0x30: only the second MOVF reads a matching value, and completes.
    EXPECT_EQ(chip.run(0), StopReason::RegisterReadValue);
    EXPECT_EQ(chip.reg(0x0C), 0x30);
    EXPECT_EQ(chip.cpu.pc, 0x003);
    EXPECT_EQ(chip.cpu.w, 0x30);
}

TEST(RegisterChecks, MirroredAndIndirectFormsHitTheTarget) {
    struct Case { const char* name; uint16_t word; uint8_t status; uint8_t fsr; uint16_t breakAt; };
    const Case cases[] = {
        {"STATUS through 0x83", 0x0803, status::RP0 | 0x18, 0x00, 0x03},
        {"STATUS through FSR", 0x0800, 0x18, 0x03, 0x03},
        {"0x0C through 0x8C", 0x080C, status::RP0 | 0x18, 0x00, 0x0C},
        {"0x0C through FSR 0x8C", 0x0800, 0x18, 0x8C, 0x0C},
        {"INDF by any indirect access", 0x0800, 0x18, 0x20, 0x00},
        {"the mirror address itself", 0x080C, status::RP0 | 0x18, 0x00, 0x8C},
    };
    // An access is matched by the address it was formed with and by the register it ends at, so a
    // breakpoint on 0x0C and one on 0x8C both catch the same banked read. The limit of one cycle
    // makes a miss end with InstructionCount instead of running on.
    for (const Case& c : cases) {
        Checks chip;
        chip.breakOn(on(c.breakAt, 1));
        chip.load(0x000, {c.word});
        chip.reg(reg::STATUS) = c.status;
        chip.reg(reg::FSR) = c.fsr;
        EXPECT_EQ(chip.run(1), StopReason::Register) << c.name;
        EXPECT_EQ(chip.sim.run.runCycles, 0u) << c.name;
    }
}

TEST(RegisterChecks, RangesAndAccessKinds) {
    Checks chip;
    chip.breakOn(RegBreakpoint{0x30, 0x3F, 1, 0, 0, 0xFF});  // reads of 0x30-0x3F
    // Both words address 0x35, inside the range. The write passes because the entry asks for
    // reads, so the stop is at address 1.
    chip.load(0x000, {0x00B5, 0x0835});                      // MOVWF 0x35 (a write: passes); MOVF 0x35,W
    EXPECT_EQ(chip.run(0), StopReason::Register);
    EXPECT_EQ(chip.cpu.pc, 0x001);
}

TEST(RegisterChecks, NothingOutsideRunsOrWithoutEntriesInForce) {
    Checks chip;
    chip.breakOn(on(0x0C));
    pokeRegister(chip.sim, 0x0C, 0x12);  // commands never stop
    EXPECT_EQ(chip.reg(0x0C), 0x12);
    EXPECT_EQ(chip.sim.run.stopReason, StopReason::None);
    EXPECT_FALSE(chip.sim.run.stopFlag);
    // The entry stays in the list, but with none in force the run does not test it, and the INCF
    // turns 12 into 13.
    chip.sim.run.regBreaksInForce = 0;
    chip.load(0x000, {0x0A8C});
    EXPECT_EQ(chip.run(1), StopReason::InstructionCount);
    EXPECT_EQ(chip.reg(0x0C), 0x13);
}

}  // namespace
}  // namespace kestrel::test

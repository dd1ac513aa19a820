// The register file: banks and mirrors (MOVWF in each bank, unimplemented locations), INDF through
// FSR, per-register write behaviours, the return stack with the check on and off, and register
// access for commands.
#include <gtest/gtest.h>

#include "cpu_fixture.h"

namespace kestrel::test {
namespace {

constexpr uint8_t TOPD = status::TO | status::PD;

TEST(Registers, MapMirrorsBankOneExceptItsOwnRegisters) {
    EXPECT_EQ(registerMap[0x83], reg::STATUS);
    EXPECT_EQ(registerMap[0x8C], 0x0C);
    EXPECT_EQ(registerMap[0xCF], 0x4F);
    EXPECT_EQ(registerMap[0x80], reg::INDF);
    for (uint8_t own : {reg::OPTION, reg::TRISA, reg::TRISB, reg::EECON1, reg::EECON2})
        EXPECT_EQ(registerMap[own], own);
    for (int a = 0; a < 0x80; ++a) EXPECT_EQ(registerMap[a], a);
}

TEST(Registers, Rp0SelectsBankOne) {
    Chip chip;
    chip.reg(reg::STATUS) |= status::RP0;
    chip.cpu.w = 0xFF;
    chip.load(0x000, {0x0081, 0x0085, 0x008C});  // MOVWF 0x01, 0x05, 0x0C with RP0 set
    chip.reg(reg::TMR0) = 0x12;
    chip.run(3);
    EXPECT_EQ(chip.reg(reg::OPTION), 0xFF);
    EXPECT_EQ(chip.reg(reg::TMR0), 0x12);
    EXPECT_EQ(chip.reg(reg::TRISA), 0x1F);
    EXPECT_EQ(chip.reg(0x0C), 0xFF);
    EXPECT_EQ(chip.reg(0x8C), 0x00);  // the mirror's image byte is never written
}

TEST(Registers, StatusWriteKeepsToAndPd) {
    Chip chip;
    chip.reg(reg::STATUS) = 0x00;
    chip.cpu.w = 0xFF;
    chip.load(0x000, {0x0083});  // MOVWF STATUS
    chip.run(1);
    EXPECT_EQ(chip.reg(reg::STATUS), 0xE7);
}

TEST(Registers, IndirectAccessUsesAllEightBitsOfFsr) {
    struct Case { uint8_t fsr; uint8_t expected; };
    for (Case c : {Case{0x8C, 0x3C}, Case{0x0C, 0x3C}, Case{0x50, 0x00}, Case{0xD0, 0x00}, Case{0x00, 0x00},
                   Case{0x83, 0x18}}) {
        Chip chip;
        chip.reg(0x0C) = 0x3C;
        chip.reg(reg::FSR) = c.fsr;
        chip.load(0x000, {0x0800});  // MOVF INDF,W
        chip.run(1);
        EXPECT_EQ(chip.cpu.w, c.expected) << std::hex << int(c.fsr);
    }
}

TEST(Registers, IndirectWriteReachesTheRegisterAndNotIndf) {
    Chip chip;
    chip.cpu.w = 0x77;
    chip.reg(reg::FSR) = 0xA0;
    chip.load(0x000, {0x0080, 0x1384, 0x0080});  // MOVWF INDF; BCF FSR,7; MOVWF INDF (FSR 0x20)
    chip.run(3);
    EXPECT_EQ(chip.reg(0x20), 0x77);
    chip.reg(reg::FSR) = 0x80;
    chip.load(0x003, {0x0080});
    chip.run(1);
    EXPECT_EQ(chip.reg(reg::INDF), 0x00);
}

TEST(Registers, WriteBehaviours) {
    Chip chip;
    pokeRegister(chip.sim, reg::PCLATH, 0xFF);
    EXPECT_EQ(chip.reg(reg::PCLATH), 0x1F);
    pokeRegister(chip.sim, 0x8A, 0x03);  // mirror of PCLATH
    EXPECT_EQ(chip.reg(reg::PCLATH), 0x03);
    pokeRegister(chip.sim, reg::TRISA, 0xFF);
    EXPECT_EQ(chip.reg(reg::TRISA), 0x1F);
    pokeRegister(chip.sim, 0x07, 0x55);
    pokeRegister(chip.sim, 0x60, 0x55);
    EXPECT_EQ(chip.reg(0x07), 0);
    EXPECT_EQ(chip.reg(0x60), 0);
    pokeRegister(chip.sim, reg::EECON2, 0x55);
    EXPECT_EQ(chip.reg(reg::EECON2), 0);
    pokeRegister(chip.sim, reg::PCL, 0x40);
    EXPECT_EQ(chip.cpu.pc, 0x0340);
}

TEST(Registers, UnimplementedLocationsReadZero) {
    Chip chip;
    chip.reg(0x07) = 0x99;  // even a stray image byte does not show
    chip.reg(0x60) = 0x99;
    chip.load(0x000, {0x0807, 0x00A1, 0x0860, 0x00A2, 0x1683, 0x0809, 0x00A3});
    chip.cpu.w = 0x11;
    chip.run(7);
    EXPECT_EQ(chip.reg(0x21), 0);
    EXPECT_EQ(chip.reg(0x22), 0);
    EXPECT_EQ(chip.reg(0x23), 0);  // EECON2 through bank 1
}

TEST(Stack, NinthNestedCallStopsWithTheCheckOn) {
    Chip chip;
    for (uint16_t a = 0; a < 9; ++a) chip.load(a, {static_cast<uint16_t>(0x2000 | (a + 1))});  // CALL a+1
    EXPECT_EQ(chip.run(0), StopReason::StackOverflow);
    EXPECT_EQ(chip.cpu.pc, 0x008);
    EXPECT_EQ(chip.cpu.stackDepth, 8);
    EXPECT_FALSE(chip.sim.run.stopFlag);
}

TEST(Stack, RingWrapsWithTheCheckOff) {
    Chip chip;
    chip.cpu.stackCheck = false;
    for (uint16_t a = 0; a < 9; ++a) chip.load(a, {static_cast<uint16_t>(0x2000 | (a + 1))});
    chip.run(18);
    EXPECT_EQ(chip.cpu.stackDepth, 9);
    EXPECT_EQ(chip.cpu.stackMax, 9);
    EXPECT_EQ(chip.cpu.stack[0], 0x009);  // the first return address (0x001) is lost
    EXPECT_EQ(chip.cpu.stackIndex, 1);
}

TEST(Stack, ReturnOnAnEmptyStack) {
    Chip chip;
    chip.load(0x010, {0x0008});
    chip.cpu.pc = 0x010;
    EXPECT_EQ(chip.run(0), StopReason::StackUnderflow);
    EXPECT_EQ(chip.cpu.pc, 0x010);
    EXPECT_EQ(chip.sim.run.runCycles, 0u);

    chip.cpu.stackCheck = false;
    chip.cpu.stack[7] = 0x123;
    chip.run(2);
    EXPECT_EQ(chip.cpu.pc, 0x123);
    EXPECT_EQ(chip.cpu.stackDepth, 0xFFFF);
    EXPECT_EQ(chip.cpu.stackMax, 0xFFFF);
}

TEST(Config, WatchdogEnableFollowsWdte) {
    Chip chip;
    chip.cpu.configWord = 0x3FFB;
    configChanged(chip.sim);
    EXPECT_FALSE(chip.cpu.wdtEnabled);
    chip.cpu.configWord = 0x0004;
    configChanged(chip.sim);
    EXPECT_TRUE(chip.cpu.wdtEnabled);
}

// Before any reset the OPTION image is 0: TMR0 on the instruction clock at 1:2.
TEST(Config, ARunBeforeThePowerOnResetCountsWithTheOptionImage) {
    HeadlessPlatform platform;
    Simulator sim{platform};
    sim.cpu.configWord = 0x3FFB;
    configChanged(sim);
    sim.run.cycleLimit = 1000;
    sim.cpu.run(sim);
    EXPECT_EQ(sim.run.runCycles, 1000u);
    EXPECT_EQ(sim.cpu.regs[reg::TMR0], 500 & 0xFF);
}

// MOVWF f with W = 0x5A under a given STATUS: the canonical register that takes the value.
TEST(Banks, MovwfReachesTheRegisterOfTheSelectedBank) {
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

TEST(Banks, BankOneMirrorsOfPclAndStatus) {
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

TEST(Banks, MirrorsOfUnimplementedAndMissingRegisters) {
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

TEST(Banks, IndfIgnoresIrpAndTakesFsrBitSeven) {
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

TEST(Stack, PushesWrapAndPopsTakeTheRingWithTheCheckOff) {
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

TEST(Stack, UnderflowChecksAbandonRetlwAndRetfie) {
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

}  // namespace
}  // namespace kestrel::test

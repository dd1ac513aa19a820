// The instruction set: results, status flags, cycles and the program counter of every instruction.
#include <gtest/gtest.h>

#include "cpu/interpreter.h"
#include "cpu/translator.h"
#include "cpu_fixture.h"

namespace kestrel::test {
namespace {

constexpr uint8_t F = 0x20;  // the file register the cases operate on
constexpr uint8_t C = status::C, DC = status::DC, Z = status::Z, TOPD = status::TO | status::PD;

struct Case {
    const char* name;
    uint16_t word;
    uint8_t w, f, status;  // before
    uint8_t expW, expF, expStatus;
    uint16_t cycles, pc;  // the instruction stands at 0x010
};

const Case cases[] = {
    {"ADDWF f,F carries out of both nibbles", 0x07A0, 0x01, 0xFF, TOPD, 0x01, 0x00, TOPD | C | DC | Z, 1, 0x011},
    {"ADDWF f,W", 0x0720, 0x10, 0x20, TOPD | C | Z, 0x30, 0x20, TOPD, 1, 0x011},
    {"SUBWF 0 - 1 borrows", 0x02A0, 0x01, 0x00, TOPD, 0x01, 0xFF, TOPD, 1, 0x011},
    {"SUBWF equal", 0x0220, 0x33, 0x33, TOPD, 0x00, 0x33, TOPD | C | DC | Z, 1, 0x011},
    {"SUBLW 0x10 - 0x10", 0x3C10, 0x10, 0x00, TOPD, 0x00, 0x00, TOPD | C | DC | Z, 1, 0x011},
    {"SUBLW nibble borrow only", 0x3C10, 0x01, 0x00, TOPD, 0x0F, 0x00, TOPD | C, 1, 0x011},
    {"ADDLW digit carry", 0x3E01, 0x0F, 0x00, TOPD | C, 0x10, 0x00, TOPD | DC, 1, 0x011},
    {"DECF to zero keeps C and DC", 0x03A0, 0x00, 0x01, TOPD | C | DC, 0x00, 0x00, TOPD | C | DC | Z, 1, 0x011},
    {"IORWF f,W", 0x0420, 0xF0, 0x0F, TOPD | Z, 0xFF, 0x0F, TOPD, 1, 0x011},
    {"ANDWF f,W to zero", 0x0520, 0xF0, 0x0F, TOPD, 0x00, 0x0F, TOPD | Z, 1, 0x011},
    {"XORWF f,F", 0x06A0, 0xFF, 0x0F, TOPD, 0xFF, 0xF0, TOPD, 1, 0x011},
    {"MOVF f,F sets Z only", 0x08A0, 0x55, 0x00, TOPD | C, 0x55, 0x00, TOPD | C | Z, 1, 0x011},
    {"MOVF f,W", 0x0820, 0x00, 0x80, TOPD | Z, 0x80, 0x80, TOPD, 1, 0x011},
    {"COMF f,W", 0x0920, 0x00, 0xFF, TOPD, 0x00, 0xFF, TOPD | Z, 1, 0x011},
    {"INCF f,W wraps", 0x0A20, 0x00, 0xFF, TOPD, 0x00, 0xFF, TOPD | Z, 1, 0x011},
    {"RRF takes the old C into bit 7", 0x0CA0, 0x00, 0x01, TOPD | C, 0x00, 0x80, TOPD | C, 1, 0x011},
    {"RRF clears C", 0x0CA0, 0x00, 0x02, TOPD | C | Z, 0x00, 0x81, TOPD | Z, 1, 0x011},
    {"RLF f,W leaves Z alone", 0x0D20, 0x11, 0x80, TOPD, 0x00, 0x80, TOPD | C, 1, 0x011},
    {"SWAPF f,W", 0x0E20, 0x00, 0x12, TOPD | Z, 0x21, 0x12, TOPD | Z, 1, 0x011},
    {"CLRW", 0x0100, 0x42, 0x00, TOPD, 0x00, 0x00, TOPD | Z, 1, 0x011},
    {"CLRF", 0x01A0, 0x42, 0x99, TOPD, 0x42, 0x00, TOPD | Z, 1, 0x011},
    {"MOVWF", 0x00A0, 0x5A, 0x00, TOPD | Z, 0x5A, 0x5A, TOPD | Z, 1, 0x011},
    {"MOVLW", 0x3042, 0x00, 0x00, TOPD | Z, 0x42, 0x00, TOPD | Z, 1, 0x011},
    {"IORLW", 0x380F, 0xF0, 0x00, TOPD | Z, 0xFF, 0x00, TOPD, 1, 0x011},
    {"ANDLW", 0x390F, 0xF0, 0x00, TOPD, 0x00, 0x00, TOPD | Z, 1, 0x011},
    {"XORLW", 0x3AFF, 0xFF, 0x00, TOPD, 0x00, 0x00, TOPD | Z, 1, 0x011},
    {"BCF", 0x11A0, 0x00, 0xFF, TOPD, 0x00, 0xF7, TOPD, 1, 0x011},
    {"BSF", 0x17A0, 0x00, 0x00, TOPD, 0x00, 0x80, TOPD, 1, 0x011},
    {"BTFSC skips on a clear bit", 0x1820, 0x00, 0xFE, TOPD, 0x00, 0xFE, TOPD, 2, 0x012},
    {"BTFSC goes on on a set bit", 0x1820, 0x00, 0x01, TOPD, 0x00, 0x01, TOPD, 1, 0x011},
    {"BTFSS skips on a set bit", 0x1FA0, 0x00, 0x80, TOPD, 0x00, 0x80, TOPD, 2, 0x012},
    {"INCFSZ 0xFF stores 0 and skips", 0x0FA0, 0x00, 0xFF, TOPD, 0x00, 0x00, TOPD, 2, 0x012},
    {"INCFSZ f,W", 0x0F20, 0x00, 0x05, TOPD, 0x06, 0x05, TOPD, 1, 0x011},
    {"DECFSZ 1 stores 0 and skips", 0x0BA0, 0x00, 0x01, TOPD, 0x00, 0x00, TOPD, 2, 0x012},
    {"DECFSZ 2", 0x0BA0, 0x00, 0x02, TOPD, 0x00, 0x01, TOPD, 1, 0x011},
    {"GOTO", 0x2805, 0x00, 0x00, TOPD, 0x00, 0x00, TOPD, 2, 0x005},
    {"NOP", 0x0000, 0x00, 0x00, TOPD, 0x00, 0x00, TOPD, 1, 0x011},
    {"0x0067 is a NOP", 0x0067, 0x00, 0x00, TOPD, 0x00, 0x00, TOPD, 1, 0x011},
    {"0x3B00 is a NOP", 0x3B00, 0x00, 0x00, TOPD, 0x00, 0x00, TOPD, 1, 0x011},
};

// Each case runs in every tier of the engine: the per-cycle steps, the block interpreter, and
// translated pieces (the interpreter where the host has none). The first instruction of a run is
// always the engine's, which opens the quiet window after it: here a CLRWDT before the case's
// instruction (it leaves STATUS as it is, TO and PD being set in every case). An address
// breakpoint on every address but those two stops the run before the next instruction, wherever it
// is, and ends the blocks around the instruction, so that the interpreter and the pieces run it as
// a block of its own and a piece starts at it.
enum class Tier { PerCycle, Interpreter, Translated };

class InstructionTiers : public ::testing::TestWithParam<Tier> {};

TEST_P(InstructionTiers, ResultFlagsCyclesAndPc) {
    const Tier tier = GetParam();
    for (const Case& c : cases) {
        Chip chip;
        chip.load(0x00F, {0x0064, c.word});
        chip.cpu.pc = 0x00F;
        chip.cpu.w = c.w;
        chip.reg(F) = c.f;
        chip.reg(reg::STATUS) = c.status;
        chip.cpu.quietWindowOff = tier == Tier::PerCycle;
        chip.cpu.translate = tier == Tier::Translated;
        chip.sim.run.tempBreaks[0] = AddressRange{0x000, 0x00E};
        chip.sim.run.tempBreaks[1] = AddressRange{0x011, 0x3FF};
        chip.sim.run.tempBreakCount = 2;
        EXPECT_EQ(chip.run(1000), StopReason::Memory) << c.name;
        EXPECT_EQ(chip.cpu.w, c.expW) << c.name;
        EXPECT_EQ(chip.reg(F), c.expF) << c.name;
        EXPECT_EQ(chip.reg(reg::STATUS), c.expStatus) << c.name;
        EXPECT_EQ(chip.sim.run.runCycles, 1u + c.cycles) << c.name;
        EXPECT_EQ(chip.cpu.pc, c.pc) << c.name;
        EXPECT_EQ(chip.sim.traceHistory.entries[(chip.sim.traceHistory.index - 1) & 0x7FF], 0x010) << c.name;
        // The tier under test took the instruction.
        if (tier != Tier::PerCycle) {
            EXPECT_NE(chip.sim.engine.runBlocks[0x010].cycles, interp::neverCycles) << c.name;
        }
        if (tier == Tier::Translated && translationAvailable()) {
            EXPECT_NE(chip.sim.engine.runCode()[0x010], nullptr) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, InstructionTiers, ::testing::Values(Tier::PerCycle, Tier::Interpreter, Tier::Translated),
                         [](const ::testing::TestParamInfo<Tier>& info) {
                             return info.param == Tier::PerCycle      ? "PerCycle"
                                    : info.param == Tier::Interpreter ? "Interpreter"
                                                                      : "Translated";
                         });

TEST(Instructions, CallReturnAndRetlw) {
    Chip chip;
    chip.load(0x000, {0x2010});          // CALL 0x010
    chip.load(0x010, {0x2020, 0x0008});  // CALL 0x020; RETURN
    chip.load(0x020, {0x34AB});          // RETLW 0xAB
    chip.run(2);
    EXPECT_EQ(chip.cpu.pc, 0x010);
    EXPECT_EQ(chip.cpu.stack[0], 0x001);
    chip.run(4);
    EXPECT_EQ(chip.cpu.pc, 0x011);
    EXPECT_EQ(chip.cpu.w, 0xAB);
    EXPECT_EQ(chip.cpu.stackDepth, 1);
    EXPECT_EQ(chip.cpu.stackMax, 2);
    chip.run(2);
    EXPECT_EQ(chip.cpu.pc, 0x001);
    EXPECT_EQ(chip.cpu.stackDepth, 0);
}

TEST(Instructions, RetfieSetsGieAndReturns) {
    Chip chip;
    chip.load(0x000, {0x2004});  // CALL 0x004
    chip.load(0x004, {0x0009});  // RETFIE
    chip.run(4);
    EXPECT_TRUE(chip.intcon(intcon::GIE));
    EXPECT_EQ(chip.cpu.pc, 0x001);
    EXPECT_EQ(chip.reg(reg::PCL), 0x01);
}

TEST(Instructions, OptionAndTrisWriteW) {
    Chip chip;
    chip.load(0x000, {0x3007, 0x0062, 0x3003, 0x0065, 0x3055, 0x0066});
    chip.run(6);
    EXPECT_EQ(chip.reg(reg::OPTION), 0x07);
    EXPECT_EQ(chip.cpu.prescalerRatio, 256);
    EXPECT_EQ(chip.reg(reg::TRISA), 0x03);
    EXPECT_EQ(chip.reg(reg::TRISB), 0x55);
}

TEST(Instructions, AddwfStatusKeepsToAndPdAndTakesTheFlagsOfTheSum) {
    Chip chip;
    chip.load(0x010, {0x0783});  // ADDWF STATUS,F
    chip.cpu.pc = 0x010;
    chip.reg(reg::STATUS) = status::TO | status::C;  // 0x11
    chip.cpu.w = 0xFF;                                // 0x11 + 0xFF = 0x110
    chip.run(1);
    // Upper bits from 0x10 (TO kept, PD kept at 0), C and DC from the addition, Z clear.
    EXPECT_EQ(chip.reg(reg::STATUS), status::TO | status::C | status::DC);
}

TEST(Instructions, PclReadsTheAddressAfterTheInstruction) {
    Chip chip;
    chip.load(0x123, {0x0802});  // MOVF PCL,W
    chip.cpu.pc = 0x123;
    chip.run(1);
    EXPECT_EQ(chip.cpu.w, 0x24);
}

TEST(Instructions, PclWriteJumpsWithPclathAndTakesACycleMore) {
    Chip chip;
    chip.load(0x123, {0x0782});  // ADDWF PCL,F
    chip.cpu.pc = 0x123;
    chip.reg(reg::PCLATH) = 0x01;
    chip.cpu.w = 0x02;
    chip.run(1);
    EXPECT_EQ(chip.cpu.pc, 0x126);
    EXPECT_EQ(chip.sim.run.runCycles, 2u);
}

TEST(Instructions, GotoTakesPclathBitsAndSkipsWrapOnTenBits) {
    Chip chip;
    chip.load(0x000, {0x2805});  // GOTO 0x005
    chip.load(0x005, {0x1820});  // BTFSC 0x20,0 (clear: skips)
    chip.reg(reg::PCLATH) = 0x18;
    chip.run(2);
    EXPECT_EQ(chip.cpu.pc, 0x1805);
    chip.run(2);
    EXPECT_EQ(chip.cpu.pc, 0x007);
}

TEST(Instructions, FetchIncrementWrapsOnThirteenBits) {
    Chip chip;
    chip.load(0x3FF, {0x0000});
    chip.cpu.pc = 0x1FFF;  // fetched at 0x3FF
    chip.run(1);
    EXPECT_EQ(chip.cpu.pc, 0x0000);
    EXPECT_EQ(chip.reg(reg::PCL), 0x00);
}

TEST(ProgramCounter, PclWritesAndSkipsAtTheTopOfMemory) {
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
TEST(Instructions, StatusAsTheDestination) {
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
TEST(ProgramCounter, PclWriteLoopsInALongRun) {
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

TEST(ProgramCounter, CallInAnUpperPageReturnsThere) {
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

}  // namespace
}  // namespace kestrel::test

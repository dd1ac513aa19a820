// Pin levels with hysteresis, the pins' own duties (RB0 edges, RB change, MCLR) and the port and
// TRIS registers.
#include <gtest/gtest.h>

#include "cpu_fixture.h"

namespace kestrel::test {
namespace {

// The table pins down the two thresholds. An input turns 1 above 0xCCCC and 0 once its level is
// low enough, as at 0x3300; in between it keeps its previous value. Raise and Lower move the level
// by 0x0100 and stop at 0xFFFF and 0, so 0xFF80 raised gives 0xFFFF. Toggle complements the level:
// 0x8000 becomes 0x7FFF, still within the band, so the input does not change.
TEST(Pins, ActionsAndHysteresis) {
    struct Case { uint16_t level; PinAction action; int times; bool inputBefore; uint16_t expLevel; bool expInput; };
    const Case cases[] = {
        {0x0000, PinAction::Raise, 5, false, 0x0500, false},
        {0xCC00, PinAction::Raise, 1, false, 0xCD00, true},
        {0x3400, PinAction::Lower, 1, true, 0x3300, false},
        {0x8000, PinAction::Toggle, 1, true, 0x7FFF, true},
        {0x8000, PinAction::Toggle, 1, false, 0x7FFF, false},
        {0xFF80, PinAction::Raise, 1, true, 0xFFFF, true},
        {0x00F0, PinAction::Lower, 1, false, 0x0000, false},
        {0x1234, PinAction::SetHigh, 1, false, 0xFFFF, true},
        {0xFFFF, PinAction::SetLow, 1, true, 0x0000, false},
        {0xCCCD, PinAction::Keep, 1, false, 0xCCCD, true},
        {0xCCCC, PinAction::Keep, 1, false, 0xCCCC, false},
    };
    for (const Case& c : cases) {
        Chip chip;
        chip.cpu.pinLevel[1][5] = c.level;
        // The earlier input is the history that decides cases within the band; 0x20 is the mask of
        // bit 5.
        chip.cpu.pinInputs[1] = c.inputBefore ? 0x20 : 0x00;
        for (int i = 0; i < c.times; ++i) pinEvent(chip.sim, 1, 5, c.action);
        EXPECT_EQ(chip.cpu.pinLevel[1][5], c.expLevel) << std::hex << c.level;
        EXPECT_EQ((chip.cpu.pinInputs[1] & 0x20) != 0, c.expInput) << std::hex << c.level;
    }
}

// Bits 5 and 6 of port A have no pin, so even SetHigh must leave both the level and the input bit
// (mask 0x60) at 0.
TEST(Pins, MissingPortABitsDoNothing) {
    Chip chip;
    pinEvent(chip.sim, 0, 5, PinAction::SetHigh);
    pinEvent(chip.sim, 0, 6, PinAction::SetHigh);
    EXPECT_EQ(chip.cpu.pinLevel[0][5], 0);
    EXPECT_EQ(chip.cpu.pinInputs[0] & 0x60, 0);
}

TEST(Pins, Rb0EdgeChosenByIntedg) {
    Chip chip;  // OPTION = 0xFF after the reset: INTEDG = 1, rising edges
    pinEvent(chip.sim, 1, 0, PinAction::SetHigh);
    EXPECT_TRUE(chip.intcon(intcon::INTF));
    // INTF stays set until it is cleared, so without this the next check would still see the
    // rising edge.
    chip.reg(reg::INTCON) = 0;
    pinEvent(chip.sim, 1, 0, PinAction::SetLow);
    EXPECT_FALSE(chip.intcon(intcon::INTF));

    pokeRegister(chip.sim, reg::OPTION, 0xBF);  // INTEDG = 0
    pinEvent(chip.sim, 1, 0, PinAction::SetHigh);
    EXPECT_FALSE(chip.intcon(intcon::INTF));
    pinEvent(chip.sim, 1, 0, PinAction::SetLow);
    EXPECT_TRUE(chip.intcon(intcon::INTF));
}

// The MCLR reset forgets the previous RB0 state but leaves the pin high. The next event then
// compares a high input with a low history, and with INTEDG = 1 that is a rising edge, even though
// Keep moves nothing.
TEST(Pins, AfterAResetAHighRb0CountsAsAnEdge) {
    Chip chip;
    pinEvent(chip.sim, 1, 0, PinAction::SetHigh);
    mclrReset(chip.sim);
    chip.reg(reg::INTCON) = 0;
    pinEvent(chip.sim, 1, 0, PinAction::Keep);
    EXPECT_TRUE(chip.intcon(intcon::INTF));
}

TEST(Pins, RbChangeOnInputPinsUntilPortbIsRead) {
    Chip chip;  // TRISB = 0xFF
    chip.load(0x000, {0x0000, 0x0000, 0x0806, 0x0000});  // NOP; NOP; MOVF PORTB,W; NOP
    pinEvent(chip.sim, 1, 4, PinAction::SetHigh);
    chip.run(1);
    EXPECT_TRUE(chip.intcon(intcon::RBIF));
    chip.reg(reg::INTCON) = 0;
    chip.run(1);
    EXPECT_TRUE(chip.intcon(intcon::RBIF));  // again in every cycle of the mismatch
    chip.reg(reg::INTCON) = 0;
    chip.run(1);  // the read renews the reference before its cycle
    EXPECT_FALSE(chip.intcon(intcon::RBIF));
    chip.run(1);
    EXPECT_FALSE(chip.intcon(intcon::RBIF));
}

// Each pin fails a different condition: RB4 is an output under TRISB = 0x0F, and RB3 is an input
// but lies outside the upper four bits that are compared.
TEST(Pins, RbChangeIgnoresOutputsAndLowBits) {
    Chip chip;
    pokeRegister(chip.sim, reg::TRISB, 0x0F);
    pinEvent(chip.sim, 1, 4, PinAction::SetHigh);
    pinEvent(chip.sim, 1, 3, PinAction::SetHigh);
    chip.run(3);
    EXPECT_FALSE(chip.intcon(intcon::RBIF));
}

TEST(Pins, RbChangeWakesFromSleep) {
    Chip chip;
    // GIE stays clear: the enable bit alone is enough for RBIF to end the sleep.
    chip.reg(reg::INTCON) = intcon::RBIE;
    chip.load(0x000, {0x0063});
    chip.run(3);
    ASSERT_TRUE(chip.cpu.sleeping);
    pinEvent(chip.sim, 1, 7, PinAction::SetHigh);
    chip.run(1);
    EXPECT_FALSE(chip.cpu.sleeping);
}

// With TRISA = 0 every bit comes from the latch, giving 0x15. Without TRIS the pins alone count:
// RA1 (0x02) and the high MCLR bit (0x80) give 0x82.
TEST(Pins, PortReadWithAndWithoutTris) {
    Chip chip;  // MCLR high after the reset
    pokeRegister(chip.sim, reg::TRISA, 0x00);
    pokeRegister(chip.sim, reg::PORTA, 0x15);
    pinEvent(chip.sim, 0, 1, PinAction::SetHigh);
    chip.load(0x000, {0x0805, 0x0805});  // MOVF PORTA,W twice
    chip.run(1);
    EXPECT_EQ(chip.cpu.w, 0x15);
    chip.cpu.readUsesTris = false;
    chip.run(1);
    EXPECT_EQ(chip.cpu.w, 0x82);
    // A read stores bit 7 too, whereas a register write to PORTA keeps only the low five bits.
    EXPECT_EQ(chip.reg(reg::PORTA), 0x82);  // the latch takes the value read
}

// Each bit comes from the pin where TRIS is 1 and from the latch where it is 0: (0x41 & 0xF0) |
// (0x0A & 0x0F) = 0x4A.
TEST(Pins, InputPinsReadTheirLevelsAndFollowIntoTheLatch) {
    Chip chip;
    pokeRegister(chip.sim, reg::TRISB, 0xF0);
    pokeRegister(chip.sim, reg::PORTB, 0x0A);
    pinEvent(chip.sim, 1, 6, PinAction::SetHigh);
    pinEvent(chip.sim, 1, 0, PinAction::SetHigh);  // an output pin: its level does not show
    chip.load(0x000, {0x0806});
    chip.run(1);
    EXPECT_EQ(chip.cpu.w, 0x4A);
    EXPECT_EQ(chip.reg(reg::PORTB), 0x4A);
}

// The pins hold 0x12, but RB4 is an output with a 0 in its latch, so the read gives 0x02. Setting
// bit 7 makes 0x82, and the input bit RB1 ends up in the latch.
TEST(Pins, BsfOnPortbReadsThePortAndWritesTheLatch) {
    Chip chip;
    pokeRegister(chip.sim, reg::TRISB, 0x0F);
    pinEvent(chip.sim, 1, 1, PinAction::SetHigh);
    pinEvent(chip.sim, 1, 4, PinAction::SetHigh);  // an output: no RB change
    chip.cpu.rbChangeRef = 0;
    chip.load(0x000, {0x1786});  // BSF PORTB,7
    chip.run(1);
    EXPECT_EQ(chip.reg(reg::PORTB), 0x82);
    // The reference is the whole input byte, 0x12, not the value that TRIS filtered for the read.
    EXPECT_EQ(chip.cpu.rbChangeRef, chip.cpu.pinInputs[1]);
}

TEST(Pins, PortaLatchKeepsFiveBits) {
    Chip chip;
    pokeRegister(chip.sim, reg::PORTA, 0xFF);
    EXPECT_EQ(chip.reg(reg::PORTA), 0x1F);
}

// The request depends on the low level, not on an edge: a Keep event on a pin already low asks
// again. The flag is cleared by hand between events because no run is there to consume it.
TEST(Pins, McLrRequestsAResetOnEachLowEvent) {
    Chip chip;
    pinEvent(chip.sim, 0, 7, PinAction::SetLow);
    EXPECT_TRUE(chip.cpu.resetRequest);
    chip.cpu.resetRequest = false;
    pinEvent(chip.sim, 0, 7, PinAction::Keep);
    EXPECT_TRUE(chip.cpu.resetRequest);
    chip.cpu.resetRequest = false;
    pinEvent(chip.sim, 0, 7, PinAction::SetHigh);
    EXPECT_FALSE(chip.cpu.resetRequest);
}

// Port reads and the RB change check consult TRISB, but the RB0 edge does not: INTF is set even
// with RB0 as an output.
TEST(Pins, Rb0EdgeIgnoresTris) {
    Chip chip;
    pokeRegister(chip.sim, reg::TRISB, 0x00);
    pinEvent(chip.sim, 1, 0, PinAction::SetHigh);
    EXPECT_TRUE(chip.intcon(intcon::INTF));
}

TEST(Pins, Rb0EdgesFollowTheHysteresis) {
    Chip chip;  // INTEDG = 1
    chip.cpu.pinLevel[1][0] = 0xC000;
    pinEvent(chip.sim, 1, 0, PinAction::Keep);  // within the band: input stays 0
    EXPECT_FALSE(chip.intcon(intcon::INTF));
    // Twelve steps of 0x0100 take 0xC000 to 0xCC00, just short of the threshold, so the thirteenth
    // makes the edge.
    for (int i = 0; i < 12; ++i) pinEvent(chip.sim, 1, 0, PinAction::Raise);
    EXPECT_EQ(chip.cpu.pinLevel[1][0], 0xCC00);
    EXPECT_FALSE(chip.intcon(intcon::INTF));
    pinEvent(chip.sim, 1, 0, PinAction::Raise);  // 0xCD00: the edge
    EXPECT_TRUE(chip.intcon(intcon::INTF));
}

TEST(Pins, RbChangeEndsWithAPortbWriteAndIgnoresLatchChanges) {
    Chip chip;  // TRISB = 0xFF
    pinEvent(chip.sim, 1, 5, PinAction::SetHigh);
    chip.load(0x000, {0x0000, 0x0086, 0x0000});  // NOP; MOVWF PORTB; NOP
    chip.run(1);
    EXPECT_TRUE(chip.intcon(intcon::RBIF));
    chip.reg(reg::INTCON) = 0;
    // The second instruction matters: a mismatch still standing after the write would set RBIF
    // again in the NOP's cycle.
    chip.run(2);
    EXPECT_FALSE(chip.intcon(intcon::RBIF));

    pokeRegister(chip.sim, reg::TRISB, 0x0F);
    chip.cpu.w = 0xF0;
    // Three instructions have run, so execution continues at 0x003. RB4 to RB7 are outputs now,
    // and W = 0xF0 changes their latch bits only.
    chip.load(0x003, {0x0086, 0x0000});  // the latch of output pins changes: no RB change
    chip.run(2);
    EXPECT_FALSE(chip.intcon(intcon::RBIF));
}

TEST(Pins, RbChangeWithRbieAndGieEntersTheInterrupt) {
    Chip chip;
    chip.reg(reg::INTCON) = intcon::GIE | intcon::RBIE;
    chip.load(0x000, {0x2800});  // GOTO 0
    chip.run(10);
    // Ten loops without an interrupt entry show that the later one comes from the pin change.
    ASSERT_EQ(chip.cpu.stackDepth, 0);
    pinEvent(chip.sim, 1, 6, PinAction::SetHigh);
    chip.run(1);
    // The change is flagged during the GOTO, and the same step goes on to the interrupt vector.
    // Entry leaves RBIF set.
    EXPECT_EQ(chip.cpu.pc, 0x004u);
    EXPECT_TRUE(chip.intcon(intcon::RBIF));
}

// In the first case the upper half comes from the pins (0xA0) and the lower from the latch (0x0C),
// giving 0xAC. For port A, 0x03 from the pins and 0x1C from the latch give 0x1F.
TEST(Pins, PortReadsForBothSwitchSettings) {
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
        // Latch and inputs are set directly, so no write masking or pin event alters the case.
        // PORTB follows PORTA, which lets the port number serve as an offset here and in the
        // opcode.
        chip.reg(reg::PORTA + c.port) = c.latch;
        chip.cpu.pinInputs[c.port] = c.inputs;
        chip.load(0x000, {static_cast<uint16_t>(0x0805 + c.port)});  // MOVF PORTx,W
        chip.run(1);
        EXPECT_EQ(chip.cpu.w, c.expected) << c.useTris << " port " << int(c.port);
        EXPECT_EQ(chip.reg(reg::PORTA + c.port), c.expected);
    }
}

TEST(Pins, PortWriteDoesNothingBeyondTheRegisterWrite) {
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
    // The PORTB write does renew the RB change reference, and takes it from the pin inputs (0x10),
    // not from the 0x0F written.
    EXPECT_EQ(chip.cpu.rbChangeRef, 0x10);
}

}  // namespace
}  // namespace kestrel::test

// ports, setports, keys and macro as the user types them, the hot keys during a run and the port
// pin display.
#include <gtest/gtest.h>

#include <string>

#include "cpu_fixture.h"
#include "periph/port_keys.h"
#include "session.h"

namespace kestrel::test {
namespace {

// The table for untouched levels: A7 is high and the other pins are low. The eight binary digits
// are the pins as digital inputs, the hex values their analog levels. A5 and A6 do not exist and
// have a digit but no level.
const char* const initialTable =
    "input port values at reset:\n"
    "A: 10000000 A7=ffff A4=0000 A3=0000 A2=0000 A1=0000 A0=0000\n"
    "B: 00000000 B7=0000 B6=0000 B5=0000 B4=0000 B3=0000 B2=0000 B1=0000 B0=0000\n";

TEST(PortsCommand, PrintsTheResetLevelsAndTheSwitch) {
    Session s;
    EXPECT_EQ(s.run("ports"), std::string(initialTable) + "show port I/O status OFF\n");
    EXPECT_EQ(s.run("ports on"), std::string(initialTable) + "show port I/O status ON\n");
    EXPECT_TRUE(s.sim.ports.showPortStatus);
    EXPECT_EQ(s.run("po OFF"), std::string(initialTable) + "show port I/O status OFF\n");
    // Items apply from left to right. a=1 sets the whole port, which also takes A7 low, and RA4=1
    // then raises one pin, giving 00010001. For a single pin 1 means the full level ffff. B3 at
    // 8000 still reads as 0, since that level is not high enough for a one.
    EXPECT_EQ(s.run("ports a=1 RB = 80, b3=8000 RA4=1"),
              "input port values at reset:\n"
              "A: 00010001 A7=0000 A4=ffff A3=0000 A2=0000 A1=0000 A0=ffff\n"
              "B: 10000000 B7=ffff B6=0000 B5=0000 B4=0000 B3=8000 B2=0000 B1=0000 B0=0000\n"
              "show port I/O status OFF\n");
}

TEST(PortsCommand, ResetAppliesTheLevels) {
    Session s;
    // Two values without a name go to port A and port B in that order. b1 and b2 sit on either
    // side of the input threshold: cccd reads as 1 and cccc as 0, so port B ends as 0x03.
    s.run("ports 9F 1 b1=cccd b2=cccc");
    // Levels and inputs are wiped first, so that what is found afterwards can only come from the
    // reset.
    s.sim.cpu.pinLevel = {};
    s.sim.cpu.pinInputs = {};
    s.run("reset");
    EXPECT_EQ(s.sim.cpu.pinLevel[0][4], 0xFFFF);
    EXPECT_EQ(s.sim.cpu.pinLevel[0][7], 0xFFFF);
    EXPECT_EQ(s.sim.cpu.pinLevel[1][1], 0xCCCD);
    EXPECT_EQ(s.sim.cpu.pinInputs[0], 0x9F);
    EXPECT_EQ(s.sim.cpu.pinInputs[1], 0x03);
}

TEST(PortsCommand, ABadItemChangesNoLevelButTheSwitchStays) {
    Session s;
    // B0=1 is valid but has no effect, because A=FF names the missing pins A5 and A6 and the line
    // fails. The levels must be collected first and stored after the last item is accepted. The on
    // switch is handled before the items and is not taken back.
    EXPECT_EQ(s.run("ports on B0=1 A=FF"), "                  out of range\n");
    EXPECT_TRUE(s.sim.ports.showPortStatus);
    EXPECT_EQ(s.sim.ports.resetLevels[1][0], 0x0000);
    EXPECT_EQ(s.run("ports off"), std::string(initialTable) + "show port I/O status OFF\n");
}

// The numeric columns are the levels of A0, A7, B0 and B3 and the digital inputs of port B. For a
// pin the single digit 1 means FFFF, while 01 is the hex level 0x0001. A failing line changes
// nothing, so its row repeats the reset state, A7 high and the rest low, even where a valid item
// came first, as in "B0=1 C=1".
TEST(SetportsCommand, ItemsAndErrors) {
    struct Case { const char* line; const char* out; uint16_t a0, a7, b0, b3; uint8_t inputsB; };
    const Case cases[] = {
        {"setports A=9F", "", 0xFFFF, 0xFFFF, 0, 0, 0x00},
        {"setports 1F 0F", "", 0xFFFF, 0x0000, 0xFFFF, 0xFFFF, 0x0F},
        {"setports B3=8000", "", 0, 0xFFFF, 0, 0x8000, 0x00},
        {"setports rb3 = 1, B0=FFFF", "", 0, 0xFFFF, 0xFFFF, 0xFFFF, 0x09},
        {"setports B=1 A0=01", "", 0x0001, 0xFFFF, 0xFFFF, 0, 0x01},
        {"setports", "", 0, 0xFFFF, 0, 0, 0x00},
        {"setports A=FF", "             out of range\n", 0, 0xFFFF, 0, 0, 0x00},
        {"setports 1F 0F 1", "                out of range\n", 0, 0xFFFF, 0, 0, 0x00},
        {"setports B0=1 C=1", "               out of range\n", 0, 0xFFFF, 0, 0, 0x00},
        {"setports A5=1", "           out of range\n", 0, 0xFFFF, 0, 0, 0x00},
        {"setports A=zz", "             out of range\n", 0, 0xFFFF, 0, 0, 0x00},
        {"setports B3=", "            out of range\n", 0, 0xFFFF, 0, 0, 0x00},
    };
    for (const Case& c : cases) {
        Session s;
        // Puts the start levels on the pins. Without it A7 would not have to be at the FFFF that
        // the refused lines expect.
        resetInternal(s.sim);
        EXPECT_EQ(s.run(c.line), c.out) << c.line;
        const Cpu& cpu = s.sim.cpu;
        EXPECT_EQ(cpu.pinLevel[0][0], c.a0) << c.line;
        EXPECT_EQ(cpu.pinLevel[0][7], c.a7) << c.line;
        EXPECT_EQ(cpu.pinLevel[1][0], c.b0) << c.line;
        EXPECT_EQ(cpu.pinLevel[1][3], c.b3) << c.line;
        EXPECT_EQ(cpu.pinInputs[1], c.inputsB) << c.line;
    }
}

// A setports change is no edge: it counts nothing on TMR0, sets no INTF and no RBIF.
TEST(SetportsCommand, ChangesCauseNoEdges) {
    Session s;
    resetInternal(s.sim);
    // 0xEF also has PSA set, which assigns the prescaler to the watchdog, so a single edge on RA4
    // would already show in TMR0.
    pokeRegister(s.sim, reg::OPTION, 0xEF);  // TMR0 on rising RA4 edges, INTEDG = 1
    EXPECT_EQ(s.run("setports A4=1 B0=1 B7=1"), "");
    // The short run gives the engine the chance to notice the changed pins; a check right after
    // the command would prove little.
    s.sim.run.cycleLimit = 10;
    s.sim.cpu.run(s.sim);
    EXPECT_EQ(s.sim.cpu.regs[reg::TMR0], 0);
    EXPECT_EQ(s.sim.cpu.regs[reg::INTCON] & (intcon::INTF | intcon::RBIF), 0);
    // The inputs did take the new levels, B0 and B7 giving 0x81, so the flags are not clear merely
    // because nothing changed.
    EXPECT_EQ(s.sim.cpu.pinInputs[1], 0x81);
    // The same levels from a pin event do count.
    pinEvent(s.sim, 1, 0, PinAction::SetLow);
    // RB0 is already high from the setports line. It has to go low first, or setting it high would
    // be no rising edge.
    pinEvent(s.sim, 1, 0, PinAction::SetHigh);
    EXPECT_NE(s.sim.cpu.regs[reg::INTCON] & intcon::INTF, 0);
}

// The listing is normalised: upper case, no R in front of the port, and a blank in the place of
// the action character when there is none. A key named without "=" loses its mapping.
TEST(KeysCommand, MapsListsAndRemoves) {
    Session s;
    EXPECT_EQ(s.run("keys"), "No key mappings\n");
    EXPECT_EQ(s.run("keys F1=!B0 f2=A4 F3 = tB1, F4=>rb3 F10=<A7"), "");
    EXPECT_EQ(s.run("keys"), "F1 = !B0\nF2 =  A4\nF3 = TB1\nF4 = >B3\nF10 = <A7\n");
    EXPECT_EQ(s.run("keys F2"), "");
    EXPECT_EQ(s.run("keys"), "F1 = !B0\nF3 = TB1\nF4 = >B3\nF10 = <A7\n");
}

// Key numbers are decimal from 1 to 10, so FA, F0 and F11 are refused, and A5 is refused because
// there is no such pin. The indent shows where the scan stopped. Unlike ports and setports, which
// take a line whole or not at all, keys applies its items one at a time.
TEST(KeysCommand, Errors) {
    struct Case { const char* line; const char* out; };
    const Case cases[] = {
        {"keys FA=B0", "       syntax?\n"},
        {"keys F11=B0", "        syntax?\n"},
        {"keys F0=B0", "       syntax?\n"},
        {"keys G1=B0", "     syntax?\n"},
        {"keys F1 B0", "        syntax?\n"},
        {"keys F1=C0", "          syntax?\n"},
        {"keys F1=!A5", "           syntax?\n"},
        {"keys F5=B5 F6=X", "               syntax?\n"},
    };
    for (const Case& c : cases) {
        Session s;
        EXPECT_EQ(s.run(c.line), c.out) << c.line;
    }
    // Items before the failing one stay in effect.
    Session s;
    s.run("keys F5=B5 F6=X");
    EXPECT_EQ(s.run("keys"), "F5 =  B5\n");
}

// A typed backslash and n, in either case, is stored as one line feed and listed again as \n,
// while a lone backslash stays as it is. Blanks before the text are dropped and those inside it
// kept. A key without text clears its macro.
TEST(MacroCommand, StoresListsAndClears) {
    Session s;
    EXPECT_EQ(s.run("macro"), "No macros\n");
    EXPECT_EQ(s.run("macro F2 go\\n"), "");
    // The array starts at 0, so F2 is entry 1.
    EXPECT_STREQ(s.sim.macros.text[1].data(), "go\n");
    EXPECT_EQ(s.run("macro f10   reset  rand\\N"), "");
    EXPECT_EQ(s.run("macro F1 \\"), "");
    EXPECT_EQ(s.run("macro"), "F1: \\\nF2: go\\n\nF10: reset  rand\\n\n");
    EXPECT_EQ(s.run("macro F2"), "");
    EXPECT_EQ(s.run("macro F1 n\\n"), "");
    EXPECT_STREQ(s.sim.macros.text[0].data(), "n\n");
    EXPECT_EQ(s.run("macro"), "F1: n\\n\nF10: reset  rand\\n\n");
    EXPECT_EQ(s.run("macro F3 x"), "");
    EXPECT_EQ(s.run("macro G3 x"), "      syntax?\n");
    EXPECT_EQ(s.run("macro F11 x"), "         syntax?\n");
    EXPECT_EQ(s.run("macro Fx"), "        syntax?\n");
}

TEST(MacroCommand, TheKeyTypesTheTextAtThePromptAndItsLineFeedRunsIt) {
    Session s(HeadlessPlatform::Input::Keys);
    // The \\n here is typed as two characters and belongs to the macro's text; the \r is the Enter
    // key that ends the macro command.
    s.platform.queueKeys("macro F4 calc 2*3\\n\r");
    s.platform.queueKey(key::F4);
    // Once the queued keys are used up, the platform reports end of input, which lets the command
    // loop return.
    s.platform.keyWhenEmpty = key::EndOfInput;
    runCommandLoop(s.sim);
    EXPECT_EQ(s.platform.transcript(), ">macro F4 calc 2*3\\n\n>calc 2*3\n0006\n>\n");
}

constexpr uint8_t scanF1 = 0x3B;

// A powered-on chip looping on one-cycle instructions, with hot keys pressed between runs: the
// engine delivers the queued events at the end of the run's first instruction.
struct HotKeyChip : Chip {
    // Calls the command handler directly, without the command loop. The position is moved past the
    // four letters of "keys", where the handler expects its arguments to begin.
    void keys(const char* line) {
        sim.line.set(line);
        sim.line.pos = 4;
        cmdKeys(sim, 0);
    }
    // Scan codes of the function keys are consecutive, so F7 is 0x3B + 6 = 0x41. The character and
    // shift arguments are 0, since a function key has no character.
    void press(int f, bool release = false) {
        platform.queueKeyEvent(static_cast<uint8_t>(scanF1 + f - 1), 0, 0, release);
    }
};

TEST(HotKeys, PushButtonsSwitchesAndKnobsDuringARun) {
    HotKeyChip chip;
    // One key for each kind of action: ! drives the pin low while the key is held, no sign drives
    // it high, T toggles at each press, and > and < move the level by 0x100.
    chip.keys("keys F1=!B0 F2=B1 F3=TB2 F4=>B3 F5=<B4");
    Cpu& cpu = chip.cpu;
    cpu.pinLevel[1][0] = 0xFFFF;
    cpu.pinInputs[1] = 0x01;
    // The levels are chosen near the limits. B3 goes from CB00 to CC00, still a 0, and reads as 1
    // only at CD00. B4 goes from 0150 to 0050 and then stops at 0 instead of wrapping.
    cpu.pinLevel[1][3] = 0xCB00;
    cpu.pinLevel[1][4] = 0x0150;

    chip.press(1);
    chip.press(2);
    chip.press(3);
    chip.press(4);
    chip.press(5);
    chip.run(5);
    EXPECT_EQ(cpu.pinLevel[1][0], 0x0000);
    EXPECT_EQ(cpu.pinLevel[1][1], 0xFFFF);
    EXPECT_EQ(cpu.pinLevel[1][2], 0xFFFF);
    EXPECT_EQ(cpu.pinLevel[1][3], 0xCC00);
    EXPECT_EQ(cpu.pinLevel[1][4], 0x0050);
    // 0x06 is B1 and B2. B0 has been pulled low and B3 has not yet passed the threshold.
    EXPECT_EQ(cpu.pinInputs[1], 0x06);

    // Auto-repeat: presses again; releases end the push buttons, the others ignore them.
    for (int f = 1; f <= 5; ++f) chip.press(f);
    // The releases come after the repeated presses. B0 and B1 return to their idle levels, while
    // B2, B3 and B4 keep what the second press gave them: B2 is toggled back to 0 and the knobs
    // are one step further.
    for (int f = 1; f <= 5; ++f) chip.press(f, true);
    chip.run(5);
    EXPECT_EQ(cpu.pinLevel[1][0], 0xFFFF);
    EXPECT_EQ(cpu.pinLevel[1][1], 0x0000);
    EXPECT_EQ(cpu.pinLevel[1][2], 0x0000);
    EXPECT_EQ(cpu.pinLevel[1][3], 0xCD00);
    EXPECT_EQ(cpu.pinLevel[1][4], 0x0000);
    EXPECT_EQ(cpu.pinInputs[1], 0x09);
    EXPECT_EQ(chip.sim.run.stopReason, StopReason::InstructionCount);
}

TEST(HotKeys, APushButtonOnRb0InterruptsAndUnmappedKeysDoNothing) {
    HotKeyChip chip;
    chip.keys("keys F1=!B0");
    pokeRegister(chip.sim, reg::OPTION, 0xBF);  // INTEDG = 0: falling edges
    chip.cpu.pinLevel[1][0] = 0xFFFF;
    // Input and remembered state both match the high level, so no edge is pending before the key
    // is pressed and a set INTF can only come from the press.
    chip.cpu.pinInputs[1] = chip.cpu.rb0Previous = 0x01;
    // F2 has no mapping. Its press and release go through the same run as a real hot key and must
    // leave the flag clear.
    chip.press(2);
    chip.press(2, true);
    chip.run(3);
    EXPECT_FALSE(chip.intcon(intcon::INTF));
    chip.press(1);
    chip.run(3);
    EXPECT_TRUE(chip.intcon(intcon::INTF));
}

TEST(HotKeys, McLrDrivenLowResetsAndTheRunGoesOn) {
    HotKeyChip chip;
    chip.keys("keys F7=!A7");
    // A start address far from 0 makes the reset visible in the PC.
    chip.cpu.pc = 0x123;
    chip.press(7);
    EXPECT_EQ(chip.run(10), StopReason::InstructionCount);
    // The key is not released, so the pin is still low at the end. The run continues all the same:
    // the fall resets the chip once, and a low level does not hold it.
    EXPECT_EQ(chip.cpu.pinLevel[0][7], 0x0000);
    // The key arrives after the first instruction; the reset ends the second one's cycle, and
    // eight more instructions run from 0.
    EXPECT_EQ(chip.cpu.pc, 8u);
    EXPECT_EQ(chip.sim.run.runCycles, 10u);
}

TEST(HotKeys, RightShiftEscStopsOtherEscapesDoNot) {
    HotKeyChip chip;
    // Scan code 1 with character 0x1B is the Esc key. With the left shift or none, the run goes
    // its full length.
    chip.platform.queueKeyEvent(0x01, 0x1B, shift::Left);
    chip.platform.queueKeyEvent(0x01, 0x1B, 0);
    EXPECT_EQ(chip.run(20), StopReason::InstructionCount);
    chip.platform.queueKeyEvent(0x01, 0x1B, shift::Right);
    EXPECT_EQ(chip.run(20), StopReason::Keypress);
    // The event is delivered at the end of the first instruction, and the run stops there instead
    // of using its 20 cycles.
    EXPECT_EQ(chip.sim.run.runCycles, 1u);
}

// Typed characters go to the soft UART's receive queue; in hex entry mode two hex digits make a
// byte and other characters are dropped.
TEST(HotKeys, TypedCharactersReachTheSoftUartHexEntryPairsDigits) {
    struct Case { bool hex; const char* typed; std::string queued; bool digitWaits; };
    // In hex mode "4x1" gives the one byte 0x41, because the x is dropped without disturbing the
    // waiting 4. "fF0" gives 0xFF and leaves the 0 waiting for its partner, which is what
    // digitWaits expects.
    const Case cases[] = {
        {false, "a\x1b", "a\x1b", false},
        {true, "4x1", "\x41", false},
        {true, "fF0", "\xff", true},
    };
    for (const Case& c : cases) {
        Session s;
        resetInternal(s.sim);
        EXPECT_EQ(s.run("softuart b2 9600 8n1 b1 9600 8n1"), "");
        s.sim.screen.hexDisplay = c.hex;
        // The same scan code goes with every character, so what is queued must come from the
        // character code. The Esc in the first row is data here and does not stop the run.
        for (const char* p = c.typed; *p; ++p) s.platform.queueKeyEvent(0x1E, static_cast<uint8_t>(*p), shift::Left);
        s.sim.run.cycleLimit = 5;
        s.sim.cpu.run(s.sim);
        const SoftUartRx& rx = s.sim.softUart.rx;
        // In a new session the queue fills from its beginning, so the first head entries are the
        // bytes received.
        EXPECT_EQ(std::string(rx.queue.begin(), rx.queue.begin() + rx.head), c.queued) << c.typed;
        EXPECT_EQ(s.sim.run.stopReason, StopReason::InstructionCount) << c.typed;
        // A power-on reset forgets a first digit.
        EXPECT_EQ(s.sim.ports.hexDigitPending, c.digitWaits) << c.typed;
        resetInternal(s.sim);
        EXPECT_FALSE(s.sim.ports.hexDigitPending);
    }
}

// The port pin display at row 10, column 6 of the plain layout: the port letters, then per bit
// from bit 7 down two cells of state over four of level.
std::string rowCells(HeadlessPlatform& p, int row) {
    std::string s;
    // 43 cells are three for the port letter and its gap plus eight pins of five cells. Bit b
    // starts at column 9 + 5 * (7 - b): bit 7 at 9, bit 6 at 14, bit 3 at 29.
    for (int c = 6; c < 6 + 43; ++c) s += static_cast<char>(p.cellAt(row, c).ch);
    return s;
}

TEST(PortDisplay, DrawsInputsOutputsAndMissingPins) {
    Session s;
    resetInternal(s.sim);
    s.run("setports B0=1 B1=8000 A4=cd00");
    // The low four pins of port B are inputs and the high four outputs. 0x50 in PORTB then makes
    // B6 and B4 high outputs. Outputs show + or - but no level, so their cells in the second row
    // stay blank.
    pokeRegister(s.sim, reg::TRISB, 0x0F);
    s.sim.cpu.regs[reg::PORTB] = 0x50;
    s.run("ports on");
    processPinChanges(s.sim, PinChangeCause::Other);
    EXPECT_EQ(rowCells(s.platform, 10), "A  I+             I+   I-   I-   I-   I-   ");
    EXPECT_EQ(rowCells(s.platform, 11), "   FFFF           CD00 0000 0000 0000 0000 ");
    EXPECT_EQ(rowCells(s.platform, 12), "B  O-   O+   O-   O+   I-   I-   I-   I+   ");
    EXPECT_EQ(rowCells(s.platform, 13), "                       0000 0000 8000 FFFF ");
    EXPECT_EQ(s.platform.cellAt(10, 9).attr, 0x70);   // A7 high input
    EXPECT_EQ(s.platform.cellAt(10, 29).attr, 0x07);  // A3 low input
    EXPECT_EQ(s.platform.cellAt(12, 9).attr, 0x04);   // B7 low output
    EXPECT_EQ(s.platform.cellAt(12, 14).attr, 0x27);  // B6 high output

    // The same state again: the letters are written, the pin cells left alone.
    s.platform.putCell(10, 6, 'x', 0x07);
    // The x marks are probes. A cell that still holds its x has not been drawn, and one that shows
    // another character has.
    s.platform.putCell(10, 9, 'x', 0x07);
    processPinChanges(s.sim, PinChangeCause::Other);
    EXPECT_EQ(s.platform.cellAt(10, 6).ch, 'A');
    EXPECT_EQ(s.platform.cellAt(10, 9).ch, 'x');
    // A changed pin redraws its port; the ports command and the reset make the next drawing whole.
    s.run("setports A4=0");
    // Only A4 was changed, yet the mark on A7 is gone, because the port is drawn as a whole. The
    // setports command does the drawing itself, without a call to processPinChanges.
    EXPECT_EQ(s.platform.cellAt(10, 9).ch, 'I');
    s.platform.putCell(12, 9, 'x', 0x07);
    // The pins are unchanged here. The mark on B7 can disappear only because the ports command
    // discards what the display remembers as drawn.
    s.run("ports");
    processPinChanges(s.sim, PinChangeCause::Other);
    EXPECT_EQ(s.platform.cellAt(12, 9).ch, 'O');
}

TEST(PortDisplay, OffOrInsideAResetNothingIsDrawn) {
    Session s;
    resetInternal(s.sim);
    processPinChanges(s.sim, PinChangeCause::Other);
    EXPECT_EQ(s.platform.cellAt(10, 6).ch, ' ');
    s.run("ports on");
    // The switch is on by now, but pin changes made by the reset itself must not draw.
    s.run("reset");
    EXPECT_EQ(s.platform.cellAt(10, 6).ch, ' ');
}

TEST(PortsCommand, ScreenRegions) {
    Session s;
    s.sim.userScreen.cells[10 * 80 + 3] = Cell{'x', 0x1E};
    s.sim.userScreen.cells[12 * 80 + 3] = Cell{'y', 0x1E};
    s.sim.userScreen.cursor = 20 << 8 | 5;
    // Turning the display on takes rows from the user screen: row 10 is blanked, the limit moves
    // from 24 to 10, and a cursor below it is moved to row 9 with its column kept. The y in row 12
    // stays in the cell array.
    s.run("ports on");
    EXPECT_EQ(s.sim.userScreen.cells[10 * 80 + 3], (Cell{' ', 0x07}));
    EXPECT_EQ(s.sim.userScreen.cells[12 * 80 + 3].ch, 'y');
    EXPECT_EQ(s.sim.userScreen.limitRow, 10);
    EXPECT_EQ(s.sim.userScreen.cursor, 9 << 8 | 5);
    s.run("ports off");
    // Turning the display off gives the user screen its full height back.
    EXPECT_EQ(s.sim.userScreen.limitRow, 24);
}

}  // namespace
}  // namespace kestrel::test

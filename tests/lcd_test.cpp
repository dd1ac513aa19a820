// The HD44780 module driven as a program drives it: every line change is a write of PORTA, PORTB or
// a TRIS register, every read of the bus a read of PORTB while E is high. Time passes as the cycle
// count moves on. What the module holds is read back through the lcd command's display and reads
// of its busy flag and address counter.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/file_fixtures.h"
#include "program_generator.h"
#include "inspect/expression.h"
#include "periph/devices.h"
#include "periph/stimulus.h"
#include "periph/vcd.h"
#include "periph/run_events.h"
#include "screen/user_screen.h"
#include "session.h"
#include "shell/commands.h"

namespace kestrel::test {
namespace {

constexpr uint8_t RS = 0x01, RW = 0x02, E = 0x04;  // PORTA bits

// 4-bit wiring: RS=A0 RW=A1 E=A2, D4-D7 on RB4-RB7; 8-bit wiring: D0-D7 on RB0-RB7.
struct Board {
    Session s;
    bool eightBit;

    explicit Board(const std::string& size = "16x2", bool eight = false, const std::string& frequency = "")
        : eightBit(eight) {
        resetInternal(s.sim);
        if (!frequency.empty()) s.run("frequency " + frequency);
        writeRegister(s.sim, 0x85, 0x00);  // RS, RW and E are outputs
        writeRegister(s.sim, 0x05, 0x00);
        busOut();
        std::string pins = eightBit ? "D=B0,B1,B2,B3,B4,B5,B6,B7" : "D=B4,B5,B6,B7";
        EXPECT_EQ(s.run("lcd " + size + " RS=A0 RW=A1 E=A2 " + pins), "");
    }

    void busOut() { writeRegister(s.sim, 0x86, eightBit ? 0x00 : 0x0F); }
    void busIn() { writeRegister(s.sim, 0x86, 0xFF); }
    void wait(uint64_t cycles) { s.sim.run.totalCycles += cycles; }

    // One transfer: RS and RW set, the bus value on port B, a pulse on E.
    void transfer(bool rs, uint8_t bus) {
        const uint8_t a = rs ? RS : 0;
        writeRegister(s.sim, 0x05, a);
        writeRegister(s.sim, 0x06, bus);
        writeRegister(s.sim, 0x05, a | E);
        writeRegister(s.sim, 0x05, a);
    }
    // A 4-bit transfer of one nibble on RB7-RB4.
    void nibble(bool rs, uint8_t n) { transfer(rs, static_cast<uint8_t>(n << 4)); }
    // One byte as the module's present interface takes it, then time enough for it.
    void send(bool rs, uint8_t byte, uint64_t then = 8000) {
        if (eightBit) {
            transfer(rs, byte);
        } else {
            nibble(rs, byte >> 4);
            nibble(rs, byte & 0x0F);
        }
        wait(then);
    }
    void command(uint8_t code) { send(false, code); }
    void text(const std::string& t) {
        for (char c : t) send(true, static_cast<uint8_t>(c));
    }
    // The usual start: 3, 3, 3 as 8-bit function sets, then 2 on a 4-bit bus, then the settings.
    void init(uint8_t functionSet) {
        if (eightBit) {
            for (int i = 0; i < 3; ++i) send(false, 0x30);
        } else {
            for (int i = 0; i < 3; ++i) {
                nibble(false, 3);
                wait(8000);
            }
            nibble(false, 2);
            wait(8000);
        }
        command(functionSet);
        command(0x0C);
        command(0x06);
        command(0x01);
    }

    // A read with RS given: port B as the program reads it while E is high, high nibble first on
    // a 4-bit bus.
    uint8_t read(bool rs) {
        busIn();
        const uint8_t a = static_cast<uint8_t>((rs ? RS : 0) | RW);
        writeRegister(s.sim, 0x05, a);
        auto pulse = [&] {
            writeRegister(s.sim, 0x05, a | E);
            uint8_t v = readRegister(s.sim, 0x06);
            writeRegister(s.sim, 0x05, a);
            return v;
        };
        uint8_t value = pulse();
        if (!eightBit) value = static_cast<uint8_t>((value & 0xF0) | pulse() >> 4);
        writeRegister(s.sim, 0x05, 0);
        busOut();
        return value;
    }
    uint8_t busyAndAddress() { return read(false); }

    std::string shown() { return s.run("lcd"); }
};

const std::string setting4 = "LCD 16x2 4-bit RS:A0 RW:A1 E:A2 D:B4 B5 B6 B7\n";
const std::string setting8 = "LCD 16x2 8-bit RS:A0 RW:A1 E:A2 D:B0 B1 B2 B3 B4 B5 B6 B7\n";
const std::string blank16 = "|                |\n";

TEST(LcdModule, FourBitStartAndTwoLines) {
    Board b;
    b.init(0x28);
    b.text("Hola");
    b.command(0xC0);
    b.text("mundo");
    EXPECT_EQ(b.shown(), setting4 + "|Hola            |\n|mundo           |\n");
    EXPECT_EQ(b.busyAndAddress(), 0x45);
}

TEST(LcdModule, EightBitStartAndTwoLines) {
    Board b("16x2", true);
    b.init(0x38);
    b.text("Hola");
    b.command(0xC0);
    b.text("mundo");
    EXPECT_EQ(b.shown(), setting8 + "|Hola            |\n|mundo           |\n");
    EXPECT_EQ(b.busyAndAddress(), 0x45);
}

// At power-on the module is in 8-bit mode: the first nibble of a byte is taken as a whole byte
// (D3-D0 unwired read low). Sending 0x28 without the 3, 3, 3 start switches to 4 bits on its first
// nibble, so its second nibble pairs with the next byte's first: the module stays one-line, and the
// display-on instruction becomes half of a DDRAM address; every later byte is split wrongly.
TEST(LcdModule, AStartWithoutThreeThreeThreeLeavesTheNibblesOutOfStep) {
    Board b;
    b.command(0x28);  // 0x20 as a byte, then 8 as a high nibble
    b.command(0x0C);  // 0x80 (DDRAM address 0), then C as a high nibble
    b.text("A");      // 0xC4 as data at 0, then 1 as a high nibble
    const Lcd& lcd = b.s.sim.lcd;
    EXPECT_FALSE(lcd.eightBitMode);
    EXPECT_FALSE(lcd.twoLines);
    EXPECT_FALSE(lcd.displayOn);
    EXPECT_TRUE(lcd.secondNibble);
    EXPECT_EQ(lcd.ddram[0], 0xC4);
    EXPECT_EQ(b.shown(), setting4 + blank16 + blank16);
    // The 3, 3, 3, 2 start brings it back into step from any state.
    for (int i = 0; i < 3; ++i) {
        b.nibble(false, 3);
        b.wait(8000);
    }
    b.nibble(false, 2);
    b.wait(8000);
    b.command(0x28);
    b.command(0x0C);
    b.command(0x80);
    b.text("ok");
    EXPECT_EQ(b.shown(), setting4 + "|ok              |\n" + blank16);
}

// Each instruction from one state: "ABCD" written at 0 and "wxyz" at 0x40, the counter at 2, two
// lines, display on, cursor off, increment without shift. After the instruction "*" is written.
struct InstructionCase {
    const char* name;
    uint8_t code;
    const char* line1;
    const char* line2;
    uint8_t addressAfter;  // the counter after the "*"; CGRAM addresses carry 0x80 here
};

TEST(LcdModule, EveryInstructionOnDdramCounterAndDisplay) {
    const InstructionCase cases[] = {
        {"clear", 0x01, "*               ", "                ", 0x01},
        {"home", 0x02, "*BCD            ", "wxyz            ", 0x01},
        {"decrement", 0x04, "AB*D            ", "wxyz            ", 0x01},
        {"increment with shift", 0x07, "B*D             ", "xyz             ", 0x03},
        {"decrement with shift", 0x05, " AB*D           ", " wxyz           ", 0x01},
        {"display off", 0x08, "                ", "                ", 0x03},
        {"cursor left", 0x10, "A*CD            ", "wxyz            ", 0x02},
        {"cursor right", 0x14, "ABC*            ", "wxyz            ", 0x04},
        {"display left", 0x18, "B*D             ", "xyz             ", 0x03},
        {"display right", 0x1C, " AB*D           ", " wxyz           ", 0x03},
        {"one line", 0x30, "AB*D            ", "                ", 0x03},
        {"DDRAM address", 0xC1, "ABCD            ", "w*yz            ", 0x42},
        {"CGRAM address", 0x48, "ABCD            ", "wxyz            ", 0x80 | 0x09},
    };
    for (const InstructionCase& c : cases) {
        Board b("16x2", true);
        b.init(0x38);
        b.text("ABCD");
        b.command(0xC0);
        b.text("wxyz");
        b.command(0x82);
        b.command(c.code);
        b.text("*");
        const Lcd& lcd = b.s.sim.lcd;
        EXPECT_EQ(b.shown(), setting8 + "|" + c.line1 + "|\n|" + c.line2 + "|\n") << c.name;
        EXPECT_EQ(lcd.address | (lcd.addressInCgram ? 0x80 : 0), c.addressAfter) << c.name;
        if (c.code == 0x48) {
            EXPECT_EQ(lcd.cgram[8], '*');
        }
    }
}

// The counter runs through each line of DDRAM and on to the next, both ways.
TEST(LcdModule, TheCounterWrapsLineByLine) {
    struct Case {
        uint8_t functionSet, entry, start, after;
    };
    const Case cases[] = {
        {0x38, 0x06, 0x27, 0x40}, {0x38, 0x06, 0x67, 0x00}, {0x38, 0x04, 0x40, 0x27},
        {0x38, 0x04, 0x00, 0x67}, {0x30, 0x06, 0x4F, 0x00}, {0x30, 0x04, 0x00, 0x4F},
    };
    for (const Case& c : cases) {
        Board b("16x2", true);
        b.init(c.functionSet);
        b.command(c.entry);
        b.command(static_cast<uint8_t>(0x80 | c.start));
        b.text("#");
        EXPECT_EQ(b.busyAndAddress(), c.after) << std::hex << int(c.start);
        EXPECT_EQ(b.s.sim.lcd.ddram[c.start], '#');
    }
}

// Each size shows the start of each line and its last column where the glass has them.
TEST(LcdModule, DdramAddressesOfEachSize) {
    struct Case {
        const char* size;
        int columns;
        std::vector<uint8_t> rowStarts;
        uint8_t functionSet;
    };
    const Case cases[] = {
        {"8x1", 8, {0x00}, 0x30},
        {"16x1", 16, {0x00}, 0x30},
        {"8x2", 8, {0x00, 0x40}, 0x38},
        {"16x2", 16, {0x00, 0x40}, 0x38},
        {"20x2", 20, {0x00, 0x40}, 0x38},
        {"40x2", 40, {0x00, 0x40}, 0x38},
        {"20x4", 20, {0x00, 0x40, 0x14, 0x54}, 0x38},
    };
    for (const Case& c : cases) {
        Board b(c.size, true);
        b.init(c.functionSet);
        std::string expected = "LCD " + std::string(c.size) + " 8-bit RS:A0 RW:A1 E:A2 D:B0 B1 B2 B3 B4 B5 B6 B7\n";
        for (size_t r = 0; r < c.rowStarts.size(); ++r) {
            const std::string first(1, static_cast<char>('1' + r)), last(1, static_cast<char>('a' + r));
            b.command(static_cast<uint8_t>(0x80 | c.rowStarts[r]));
            b.text(first);
            b.command(static_cast<uint8_t>(0x80 | (c.rowStarts[r] + c.columns - 1)));
            b.text(last);
            std::string row = "|";
            row += first;
            row.append(c.columns - 2, ' ');
            row += last;
            row += "|\n";
            expected += row;
        }
        EXPECT_EQ(b.shown(), expected) << c.size;
    }
}

// 37 us for most instructions and 1.52 ms for clear and home, in instruction cycles of the clock:
// 37 and 1520 cycles at 4 MHz, 185 and 7600 at 20 MHz.
TEST(LcdModule, TheBusyFlagLastsTheInstructionsTimeAtEachClock) {
    struct Case {
        const char* frequency;
        uint8_t code;
        uint64_t cycles;
    };
    const Case cases[] = {
        {"4M", 0x0C, 37}, {"4M", 0x01, 1520}, {"4M", 0x02, 1520},
        {"20M", 0x0C, 185}, {"20M", 0x01, 7600}, {"20M", 'x', 185},
    };
    for (const Case& c : cases) {
        Board b("16x2", false, c.frequency);
        b.init(0x28);
        b.send(c.code == 'x', c.code, 0);
        b.wait(c.cycles - 1);
        EXPECT_EQ(b.busyAndAddress() & 0x80, 0x80) << c.frequency << " " << int(c.code);
        b.wait(1);
        EXPECT_EQ(b.busyAndAddress() & 0x80, 0x00) << c.frequency << " " << int(c.code);
    }
}

TEST(LcdModule, ReadsGiveTheCounterAndTheDataAtIt) {
    Board b;
    b.init(0x28);
    b.text("Hey");
    EXPECT_EQ(b.busyAndAddress(), 0x03);
    b.command(0x81);
    EXPECT_EQ(b.read(true), 'e');
    b.wait(200);
    EXPECT_EQ(b.read(true), 'y');
    b.wait(200);
    EXPECT_EQ(b.busyAndAddress(), 0x03);  // each data read moved the counter on
    // Between reads the data pins are the outside world's again.
    EXPECT_EQ(b.s.sim.cpu.pinInputs[1], 0x00);
}

TEST(LcdModule, WritesWhileBusyAreIgnoredAndCounted) {
    Board b;
    b.init(0x28);
    b.send(true, 'A', 0);
    b.send(true, 'B', 0);  // 0 cycles later: still busy
    EXPECT_EQ(b.shown(), setting4 + "|A               |\n" + blank16 +
                             "warning: 1 write while busy ignored (at cycle 64000, PC 0x000, 37 us early)\n");
    b.wait(8000);
    b.send(false, 0x01, 100);
    b.send(true, 'C', 100);  // the clear takes 1.52 ms
    b.send(true, 'D', 100);
    b.wait(8000);
    b.text("E");
    EXPECT_EQ(b.shown(), setting4 + "|E               |\n" + blank16 +
                             "warning: 3 writes while busy ignored (first at cycle 64000, PC 0x000, 37 us early)\n");
}

// The start by instruction: the 8-bit function sets cannot wait for the busy flag, and the 2 that
// switches to 4 bits may follow the third at once. What arrives while one of the first three 8-bit
// function sets in a row executes is taken; during any other instruction it is ignored.
TEST(LcdModule, TheStartsFunctionSetsTakeWhatFollowsAtOnce) {
    struct Case {
        const char* name;
        bool eightBit;
        std::vector<uint64_t> gaps;  // cycles after each start transfer: 3, 3, 3 (then 2 on a 4-bit bus)
        const char* warning;
    };
    const Case cases[] = {
        {"the 2 at once after the third 3", false, {5000, 200, 0, 8000}, ""},
        {"no waits at all", false, {0, 0, 0, 8000}, ""},
        {"8-bit: the settings at once after the third 3", true, {5000, 200, 0}, ""},
        // The function set after the 2 comes while the 2 executes: the module stays one-line.
        {"the settings at once after the 2", false, {5000, 200, 0, 0},
         "warning: 1 write while busy ignored (at cycle 5200, PC 0x000, 37 us early)\n"},
    };
    for (const Case& c : cases) {
        Board b("16x2", c.eightBit, "4M");
        for (size_t i = 0; i < c.gaps.size(); ++i) {
            const uint8_t n = i < 3 ? 3 : 2;
            if (c.eightBit) b.transfer(false, static_cast<uint8_t>(n << 4));
            else b.nibble(false, n);
            b.wait(c.gaps[i]);
        }
        b.command(c.eightBit ? 0x38 : 0x28);
        b.command(0x0C);
        b.command(0x01);
        b.text("Hi");
        b.command(0xC0);
        b.text("2");
        const std::string second = *c.warning ? blank16 : "|2               |\n";
        EXPECT_EQ(b.shown(), (c.eightBit ? setting8 : setting4) + "|Hi              |\n" + second + c.warning) << c.name;
    }
    // A fourth 8-bit function set in a row is an ordinary instruction: what comes during it is ignored.
    Board b("16x2", true, "4M");
    for (int i = 0; i < 4; ++i) b.transfer(false, 0x38);
    b.transfer(false, 0x0C);
    b.wait(8000);
    EXPECT_FALSE(b.s.sim.lcd.displayOn);
    EXPECT_EQ(b.s.sim.lcd.ignoredWrites, 1u);
}

// User characters show as a placeholder: "#" in the printed display, a shaded cell in the box.
TEST(LcdModule, CgramCharactersShowAsAPlaceholder) {
    Board b;
    b.init(0x28);
    b.command(0x40);
    b.text("\x1f\x11\x11\x11\x11\x11\x1f");  // a box shape into character 0
    b.command(0x80);
    b.text(std::string("a\0b\x7e", 4));
    EXPECT_EQ(b.shown(), setting4 + "|a#b>            |\n" + blank16);
    const int inside = b.s.sim.userScreen.boxRow + 1;
    EXPECT_EQ(userCell(b.s.sim, inside, 2).ch, 0xB1);
    EXPECT_EQ(userCell(b.s.sim, inside, 4).ch, 0x1A);
}

// The box in the plain layout: the last rows of the user screen, and program output ends above it.
TEST(LcdBox, TakesTheBottomRowsAndShowsTheCursor) {
    Board b;
    Simulator& sim = b.s.sim;
    EXPECT_EQ(sim.userScreen.limitRow, 21);
    EXPECT_EQ(userCell(sim, 21, 0).ch, 0xDA);
    EXPECT_EQ(userCell(sim, 21, 17).ch, 0xBF);
    EXPECT_EQ(userCell(sim, 22, 0).ch, 0xB3);
    EXPECT_EQ(userCell(sim, 24, 0).ch, 0xC0);
    EXPECT_EQ(userCell(sim, 24, 17).ch, 0xD9);
    b.init(0x28);
    b.command(0x0E);  // the cursor on
    b.text("Hi");
    b.command(0xC3);
    EXPECT_EQ(userCell(sim, 22, 1).ch, 'H');
    EXPECT_EQ(userCell(sim, 22, 3).attr, 0x07);
    EXPECT_EQ(userCell(sim, 23, 4).attr, 0x70);  // under the cursor at 0x43
    // The program's serial text scrolls above the box and leaves it alone.
    for (int line = 0; line < 30; ++line)
        for (char c : std::string("serial line\r\n")) writeUserScreen(sim, static_cast<uint8_t>(c));
    EXPECT_EQ(userCell(sim, 19, 0).ch, 's');
    EXPECT_EQ(userCell(sim, 20, 0).ch, ' ');
    EXPECT_EQ(userCell(sim, 21, 0).ch, 0xDA);
    EXPECT_EQ(userCell(sim, 22, 1).ch, 'H');
    EXPECT_EQ(b.s.run("lcd off"), "");
    EXPECT_EQ(sim.userScreen.limitRow, 24);
    EXPECT_EQ(userCell(sim, 21, 0).ch, ' ');
    EXPECT_EQ(userCell(sim, 22, 1).ch, ' ');
}

// During a run the box follows the module on the ticks and at the run's end, not at every
// transfer.
TEST(LcdBox, DuringARunItFollowsTheTicksAndTheRunsEnd) {
    Board b;
    Simulator& sim = b.s.sim;
    b.init(0x28);
    devicesRunPreparing(sim);
    devicesRunStarts(sim);
    b.text("Hi");
    EXPECT_EQ(userCell(sim, 22, 1).ch, ' ') << "drawn at the transfer";
    sim.platform.events.push(PlatformEvent{});  // a tick
    handleRunEvents(sim);
    EXPECT_EQ(userCell(sim, 22, 1).ch, 'H');
    EXPECT_EQ(userCell(sim, 22, 2).ch, 'i');
    b.text("!");
    EXPECT_EQ(userCell(sim, 22, 3).ch, ' ');
    devicesRunEnds(sim);
    EXPECT_EQ(userCell(sim, 22, 3).ch, '!');
    devicesRunEnded(sim);
    b.text("?");
    EXPECT_EQ(userCell(sim, 22, 4).ch, '?') << "between runs at once";
}

// With the oscilloscope's rows at the bottom, the box moves up above them when a run starts.
TEST(LcdBox, StandsAboveTheOscilloscopeRows) {
    Board b;
    Simulator& sim = b.s.sim;
    b.s.run("oscope 10 b0 b1");
    b.s.run("execute 10");
    EXPECT_EQ(userCell(sim, 19, 0).ch, 0xDA);
    EXPECT_EQ(userCell(sim, 21, 17).ch, 0xB3);
    EXPECT_EQ(userCell(sim, 22, 0).ch, 0xC0);
    // The old frame's last rows are the trace's now.
    EXPECT_NE(userCell(sim, 23, 17).ch, 0xB3);
    EXPECT_NE(userCell(sim, 24, 0).ch, 0xC0);
    EXPECT_EQ(sim.userScreen.limitRow, 19);
}

TEST(LcdCommand, AcceptedForms) {
    struct Case {
        const char* line;
        std::string shown;
    };
    const Case cases[] = {
        {"lcd 16x2 RS=A0 RW=A1 E=A2 D=B4,B5,B6,B7",
         "LCD 16x2 4-bit RS:A0 RW:A1 E:A2 D:B4 B5 B6 B7\n|                |\n|                |\n"},
        {"LCD 20X4 rs=ra0 e=ra1 d=rb0 rb1 rb2 rb3 rb4 rb5 rb6 rb7",
         "LCD 20x4 8-bit RS:A0 E:A1 D:B0 B1 B2 B3 B4 B5 B6 B7\n|                    |\n|                    |\n"
         "|                    |\n|                    |\n"},
        {"lcd 8x1 D=B3,B2,B1,B0 E=A3 RS=A4", "LCD 8x1 4-bit RS:A4 E:A3 D:B3 B2 B1 B0\n|        |\n"},
        {"lcd 40x2 rs a0 rw a1 e a2 d b4 b5 b6 b7", "LCD 40x2 4-bit RS:A0 RW:A1 E:A2 D:B4 B5 B6 B7\n|" +
                                                       std::string(40, ' ') + "|\n|" + std::string(40, ' ') + "|\n"},
    };
    for (const Case& c : cases) {
        Session s;
        EXPECT_EQ(s.run(c.line), "") << c.line;
        EXPECT_EQ(s.run("lcd"), c.shown) << c.line;
    }
}

// Every error leaves no display, also where one was set before.
TEST(LcdCommand, ErrorsLeaveNoDisplay) {
    struct Case {
        const char* line;
        int column;  // where "syntax?" is shown
    };
    const Case cases[] = {
        {"lcd 16x3 RS=A0 E=A2 D=B4,B5,B6,B7", 8},       // no such size
        {"lcd RS=A0 E=A2 D=B4,B5,B6,B7", 6},            // no size
        {"lcd 16x2 RS=A0 E=A0 D=B4,B5,B6,B7", 33},      // a pin used twice
        {"lcd 16x2 RS=A0 E=A2 D=B4,B5,B6,A2", 33},      // a data pin on E
        {"lcd 16x2 RS=A5 E=A2 D=B4,B5,B6,B7", 14},      // no pin A5
        {"lcd 16x2 RS=A0 E=A2 D=B4,B5,B6", 30},         // three data pins
        {"lcd 16x2 RS=A0 E=A2 D=B0,B1,B2,B3,B4,B5,B6,B7,A3", 46},  // nine
        {"lcd 16x2 RS=A0 D=B4,B5,B6,B7", 28},           // no E
        {"lcd 16x2 RS=A0 RS=A1 E=A2 D=B4,B5,B6,B7", 15},  // RS twice
        {"lcd 16x2 RS=A0 X=A2", 15},                    // no such label
        {"lcd 16x2", 8},
        {"lcd off now", 7},
    };
    for (const Case& c : cases) {
        Session s;
        EXPECT_EQ(s.run("lcd 16x2 RS=A0 E=A2 D=B4,B5,B6,B7"), "");
        EXPECT_EQ(s.run(c.line), std::string(c.column, ' ') + "syntax?\n") << c.line;
        EXPECT_EQ(s.run("lcd"), "No LCD\n") << c.line;
        EXPECT_EQ(s.sim.userScreen.limitRow, 24) << c.line;
    }
}

TEST(LcdCommand, OffInAnyCaseRemovesIt) {
    for (const char* off : {"lcd OFF", "lcd off", "LCD Off  "}) {
        Session s;
        EXPECT_EQ(s.run("lcd"), "No LCD\n");
        EXPECT_EQ(s.run("lcd 16x2 RS=A0 E=A2 D=B4,B5,B6,B7"), "");
        EXPECT_EQ(s.run(off), "") << off;
        EXPECT_EQ(s.run("lcd"), "No LCD\n") << off;
    }
}

// A new direction of E is an edge of E the module sees: with E's latch high, E made an input (its
// level low from outside) latches the write.
TEST(LcdModule, ANewDirectionOfETakesATransfer) {
    Board b("16x2", true);
    b.init(0x38);
    writeRegister(b.s.sim, 0x05, RS | E);
    writeRegister(b.s.sim, 0x06, 'X');
    writeRegister(b.s.sim, 0x85, E);  // E an input: it falls
    EXPECT_EQ(b.shown(), setting8 + "|X               |\n" + blank16);
}

// Firmware on the 8-bit wiring of Board made of random actions, run in the per-cycle engine, the
// interpreter and translated pieces: characters and instructions sent after polling the busy
// flag (the poll's reads of the flag and the counter answered by the engine while the module is
// busy), bytes written without waiting (some while busy, ignored and counted), single reads of
// the counter (each stored) and of the data at it, RBIF cleared, and delays, some with a stimulus
// on a data line. Runs end at random lengths and
// breakpoints, inside E pulses among them; some with the profile on. Each run must leave the
// chip, the module and its display as the per-cycle engine leaves them.
namespace lcdfirmware {
constexpr uint16_t movlw(uint8_t k) { return static_cast<uint16_t>(0x3000 | k); }
constexpr uint16_t movwf(uint8_t f) { return static_cast<uint16_t>(0x0080 | f); }
constexpr uint16_t bsf(uint8_t f, int b) { return static_cast<uint16_t>(0x1400 | b << 7 | f); }
constexpr uint16_t bcf(uint8_t f, int b) { return static_cast<uint16_t>(0x1000 | b << 7 | f); }
constexpr uint16_t call(uint16_t a) { return static_cast<uint16_t>(0x2000 | a); }
constexpr uint16_t gotoAt(uint16_t a) { return static_cast<uint16_t>(0x2800 | a); }
constexpr uint16_t bank1 = 0x1683, bank0 = 0x1283, ret = 0x0008;
constexpr uint8_t porta = 0x05, portb = 0x06, byte = 0x0D, flags = 0x0E, count = 0x22;

std::vector<uint16_t> program(generated::Random& r) {
    // 0: goto main; put at 1 (W sent after the busy flag clears, RS from flags bit 0); send (the
    // byte in 0x0D written at once); read (port B while E is high into 0x20 and into 0x24's sum).
    std::vector<uint16_t> w = {0};
    const uint16_t put = 1;
    w.insert(w.end(), {movwf(byte), bcf(porta, 0), bank1, movlw(0xFF), movwf(portb), bank0, bsf(porta, 1)});
    const uint16_t wait = static_cast<uint16_t>(w.size());
    w.insert(w.end(), {bsf(porta, 2), 0x1B86 /* btfsc PORTB,7 */, 0 /* goto busy */, bcf(porta, 2), bcf(porta, 1)});
    const uint16_t gotoBusy = static_cast<uint16_t>(wait + 2);
    const uint16_t send = static_cast<uint16_t>(w.size());
    w.insert(w.end(), {bank1, 0x0186 /* clrf TRISB */, bank0, bcf(porta, 0), 0x180E /* btfsc flags,0 */, bsf(porta, 0),
                       0x080D /* movf byte,w */, movwf(portb), bsf(porta, 2), bcf(porta, 2), bcf(porta, 0), ret});
    w[gotoBusy] = gotoAt(static_cast<uint16_t>(w.size()));
    w.insert(w.end(), {bcf(porta, 2), gotoAt(wait)});
    const uint16_t read = static_cast<uint16_t>(w.size());
    w.insert(w.end(), {bank1, movlw(0xFF), movwf(portb), bank0, bsf(porta, 1), bsf(porta, 2), 0x0806 /* movf PORTB,w */,
                       movwf(0x20), 0x06A4 /* xorwf 24,f */, bcf(porta, 2), bcf(porta, 1), bcf(porta, 0), ret});
    w[0] = gotoAt(static_cast<uint16_t>(w.size()));
    // main: RS, RW and E outputs; 8-bit, two lines; display on; then the actions without end.
    w.insert(w.end(), {bank1, 0x0185 /* clrf TRISA */, bank0, bcf(flags, 0), movlw(0x38), call(put), movlw(0x0C),
                       call(put)});
    const uint16_t actions = static_cast<uint16_t>(w.size());
    while (w.size() < 900) {
        switch (r.below(7)) {
        case 6: w.push_back(bcf(0x0B, 0)); break;  // RBIF cleared: the next drive of RB7 sets it again
        case 0: w.insert(w.end(), {bsf(flags, 0), movlw(static_cast<uint8_t>(0x21 + r.below(90))), call(put)}); break;
        case 1:
            w.insert(w.end(), {bcf(flags, 0),
                               movlw(r.pick<uint8_t>({0x80, 0xC3, 0x8F, 0x01, 0x02, 0x06, 0x07, 0x0E, 0x14, 0x18})),
                               call(put)});
            break;
        case 2:
            w.insert(w.end(), {r.chance(70) ? bsf(flags, 0) : bcf(flags, 0), movlw(static_cast<uint8_t>(r.below(256))),
                               movwf(byte), call(send)});
            break;
        case 3: w.insert(w.end(), {bcf(porta, 0), call(read)}); break;
        case 4: w.insert(w.end(), {bsf(porta, 0), call(read)}); break;
        default:
            w.insert(w.end(), {movlw(static_cast<uint8_t>(1 + r.below(80))), movwf(count),
                               static_cast<uint16_t>(0x0B80 | count) /* decfsz count,f */,
                               gotoAt(static_cast<uint16_t>(w.size() + 2))});
            break;
        }
    }
    w.push_back(gotoAt(actions));
    return w;
}

// What a run leaves: the chip's registers, W, PC, pins and their drivers, the module's state and
// what the glass shows.
std::string described(Session& s) {
    const Cpu& cpu = s.sim.cpu;
    std::string out;
    for (int i = 0; i < 256; ++i) out += std::to_string(cpu.regs[i]) + ' ';
    out += "\nw " + std::to_string(cpu.w) + " pc " + std::to_string(cpu.pc) + " inputs " +
           std::to_string(cpu.pinInputs[0]) + ' ' + std::to_string(cpu.pinInputs[1]) + " driven " +
           std::to_string(cpu.pinDriven[0]) + ' ' + std::to_string(cpu.pinDriven[1]) + " rbref " +
           std::to_string(cpu.rbChangeRef) + " cycles " + std::to_string(s.sim.run.totalCycles) + " stop " +
           std::to_string(static_cast<int>(s.sim.run.stopReason)) + "\nlcd";
    const Lcd& lcd = s.sim.lcd;
    for (uint8_t v : lcd.ddram) out += ' ' + std::to_string(v);
    for (uint64_t v : {uint64_t{lcd.address}, uint64_t{lcd.addressInCgram}, uint64_t{lcd.increment},
                       uint64_t{lcd.shiftOnWrite}, uint64_t{lcd.displayOn}, uint64_t{lcd.cursorOn},
                       uint64_t{lcd.eightBitMode}, uint64_t{lcd.twoLines}, uint64_t{lcd.displayShift},
                       uint64_t{lcd.readValue}, uint64_t{lcd.prevE}, uint64_t{lcd.reading}, uint64_t{lcd.readingData},
                       lcd.busyUntil, uint64_t{lcd.functionSetsInRow}, uint64_t{lcd.busyTakesWrites},
                       uint64_t{lcd.ignoredWrites}, lcd.firstIgnoredCycle, uint64_t{lcd.firstIgnoredPc},
                       uint64_t{lcd.firstIgnoredEarly}, uint64_t{lcd.boxStale}})
        out += ' ' + std::to_string(v);
    out += '\n' + s.run("lcd");
    if (s.sim.profile.on) {
        for (int a = 0; a < programWords; ++a)
            out += ' ' + std::to_string(s.sim.profile.executions[a]) + '/' + std::to_string(s.sim.profile.cycles[a]);
    }
    return out;
}
}  // namespace lcdfirmware

TEST(LcdModule, BusyPollsReadsAndWritesRunAsInThePerCycleEngine) {
    using namespace lcdfirmware;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        generated::Random r(seed);
        const std::vector<uint16_t> words = program(r);
        const bool profiled = seed % 3 == 0;
        ScratchDir vcd;
        Board tiers[3] = {Board("16x2", true), Board("16x2", true), Board("16x2", true)};
        tiers[0].s.sim.cpu.quietWindowOff = true;
        tiers[1].s.sim.cpu.translate = false;
        tiers[2].s.sim.cpu.translate = true;
        for (Board& b : tiers) {
            for (size_t a = 0; a < words.size(); ++a) b.s.sim.cpu.program[a] = words[a];
            b.s.sim.cpu.pc = 0;
            b.s.sim.profile.on = profiled;
            // Some with the pins recorded as well: no edge is answered then, each takes the stages.
            if (seed % 5 == 2) {
                EXPECT_TRUE(vcdStart(b.s.sim, ("tier" + std::to_string(&b - tiers) + ".vcd").c_str()));
            }
            if (seed % 4 == 1) {
                // A data line's level from outside changing now and then, in the middle of reads.
                std::string wave = "periodic RB2\n0 1\n37 0\n" + std::to_string(20 + seed * 7) + " 1\n";
                std::FILE* f = fmemopen(wave.data(), wave.size(), "rb");
                loadStimulus(b.s.sim, f);
                std::fclose(f);
            }
        }
        for (int segment = 0; segment < 14; ++segment) {
            const uint64_t limit = r.chance(50) ? 1 + r.below(40) : 1 + r.below(30000);
            // Now and then a breakpoint in the poll, the read or the actions.
            const bool breaks = r.chance(30);
            AddressRange at{};
            at.from = at.to = static_cast<uint16_t>(r.chance(60) ? 8 + r.below(40) : r.below(900));
            std::string first;
            for (int t = 0; t < 3; ++t) {
                Simulator& sim = tiers[t].s.sim;
                sim.run.tempBreakCount = breaks ? 1 : 0;
                sim.run.tempBreaks[0] = at;
                sim.run.cycleLimit = limit;
                sim.cpu.run(sim);
                sim.run.tempBreakCount = 0;
                const std::string now = described(tiers[t].s);
                if (t == 0)
                    first = now;
                else
                    ASSERT_EQ(now, first) << "seed " << seed << " segment " << segment << " tier " << t;
            }
        }
        if (seed % 5 == 2) {
            for (Board& b : tiers) vcdStop(b.s.sim);
            // The recordings from the header's date on (the moment each was started differs).
            auto afterDate = [](const std::string& name) {
                const std::string text = readFile(name);
                return text.substr(text.find("$end", text.find("$date")));
            };
            const std::string recorded = afterDate("tier0.vcd");
            EXPECT_NE(recorded.find("\n#"), std::string::npos);
            EXPECT_EQ(afterDate("tier1.vcd"), recorded) << "seed " << seed;
            EXPECT_EQ(afterDate("tier2.vcd"), recorded) << "seed " << seed;
        }
    }
}

// The example programs, run to their end with the display set as their comments say.
struct Example : Session {
    ScratchDir dir;

    std::string runToDone(const std::string& name, const std::string& setting, const std::string& folder = "examples/") {
        copySource(folder + name + ".hex", name + ".hex");
        copySource(folder + name + ".cod", name + ".cod");
        EXPECT_EQ(run(setting), "");
        EXPECT_EQ(run("frequency 4M"), "");
        EXPECT_EQ(run("load " + name + ".cod"), "");
        uint32_t done = 0;
        EXPECT_TRUE(parseValue(sim, "done", done));
        EXPECT_EQ(run("go done").substr(0, 19), "Breakpoint: Memory\n");
        EXPECT_EQ(sim.cpu.pc, done);
        return run("lcd");
    }
};

TEST(LcdExamples, FourBitWithBusyFlagReads) {
    Example e;
    EXPECT_EQ(e.runToDone("lcd_4bit", "lcd 16x2 RS=A0 RW=A1 E=A2 D=B4,B5,B6,B7"),
              setting4 + "|Kestrel LCD     |\n|4-bit, busy flag|\n");
}

TEST(LcdExamples, EightBitWithDelayLoops) {
    Example e;
    EXPECT_EQ(e.runToDone("lcd_8bit", "lcd 20x4 RS=A0 E=A1 D=B0,B1,B2,B3,B4,B5,B6,B7"),
              "LCD 20x4 8-bit RS:A0 E:A1 D:B0 B1 B2 B3 B4 B5 B6 B7\n"
              "|8-bit bus, no reads |\n|delay loops only    |\n|line 3 is at 0x14   |\n|line 4 is at 0x54   |\n");
}

// Write-only code with fixed waits, as common LCD code starts the module at 4 MHz: its 2 comes 24 us
// after the third 3, while the module still executes it. Later it sends a character 1.41 ms before
// the module is done with return home, and that one is ignored and named.
TEST(LcdExamples, AStartWithoutWaitingBeforeTheTwoShowsItsText) {
    Example e;
    EXPECT_EQ(e.runToDone("lcd_write_only", "lcd 16x2 RS=A0 E=A1 D=B4,B5,B6,B7", "tests/fixtures/firmware/"),
              "LCD 16x2 4-bit RS:A0 E:A1 D:B4 B5 B6 B7\n|Hello, LCD      |\n|A               |\n"
              "warning: 1 write while busy ignored (at cycle 25230, PC 0x050, 1415 us early)\n");
}

// At 20 MHz the delays of the 8-bit example are five times too short: the module misses what comes
// while it is busy, and the display stays dark.
TEST(LcdExamples, DelaysTooShortForTheClockLoseWrites) {
    Example e;
    std::string shown = e.runToDone("lcd_8bit", "lcd 20x4 RS=A0 E=A1 D=B0,B1,B2,B3,B4,B5,B6,B7");
    EXPECT_EQ(e.run("frequency 20M"), "");
    EXPECT_EQ(e.run("load lcd_8bit.cod"), "");
    e.run("go done");
    shown = e.run("lcd");
    const std::string dark = "|                    |\n";
    EXPECT_EQ(shown.substr(0, shown.find('\n') + 1) + shown.substr(shown.find('\n') + 1, 4 * dark.size()),
              "LCD 20x4 8-bit RS:A0 E:A1 D:B0 B1 B2 B3 B4 B5 B6 B7\n" + dark + dark + dark + dark);
    EXPECT_NE(shown.find(" writes while busy ignored (first at cycle "), std::string::npos) << shown;
}

}  // namespace
}  // namespace kestrel::test

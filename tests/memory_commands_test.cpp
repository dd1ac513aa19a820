// registers, allregs, enter, fill, the EEPROM commands, unassemble, config and the register display.
#include <gtest/gtest.h>

#include "inspect/register_display.h"
#include "session.h"

namespace kestrel::test {
namespace {

// Checks the text and the stored state that the memory commands leave: registers, EEPROM, listing
// and configuration word. Command lines go to Session::run and the reply is compared, while the
// register display is also called directly through a helper that captures the platform transcript.
// Tables of cases use a fresh Session per row where a row must not see an earlier one, and a
// shared Session where writes build on each other. Error replies are indented to the column where
// parsing stopped, so the blanks in the expected strings are part of the check.
std::string shown(Session& s, bool limited) {
    // Drops the output of earlier calls, so the returned text belongs to this one display.
    s.platform.clearTranscript();
    showRegisters(s.sim, limited);
    return s.platform.transcript();
}

const std::string blanks16(16, ' ');

TEST(RegisterDisplay, StackStatusAndLimitedRows) {
    Session s;
    Cpu& cpu = s.sim.cpu;
    cpu.w = 0x5A;
    cpu.pc = 0x123;
    cpu.regs[reg::STATUS] = 0x27;  // RP0, Z, DC, C
    cpu.regs[0x0C] = 0x41;
    cpu.regs[0x0D] = 0x20;
    cpu.regs[0x1F] = 0x7E;
    cpu.stack = {0x10, 0x20, 0x30, 0, 0, 0, 0, 0x3FF};
    cpu.stackDepth = 3;
    cpu.stackMax = 12;
    cpu.configWord = 0x3FF1;
    // The text column covers the special registers too: STATUS 0x27 prints as an apostrophe three
    // places in, and the 0x41 at 0x0C as an A twelve places in.
    EXPECT_EQ(shown(s, true),
              "stackdepth=3      max stackdepth=12   : 0010 0020 0030 0000 0000 0000 0000 03ff\n"
              "W=5a  IP=0123  Status=27 (bank=1 ZR DC CY)  CONF=3ff1  \n"
              "000: 00 00 00 27 00 00 00 --  00 00 00 00 41 20 00 00      '        A   \n"
              "010: 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 7E                  ~\n");
}

TEST(RegisterDisplay, SleepUnderflowAndFlagsClear) {
    Session s;
    s.sim.cpu.sleeping = true;
    s.sim.cpu.stackDepth = 0xFFFF;  // a RETURN at depth 0
    s.sim.cpu.stackMax = 0xFFFF;
    std::string out = shown(s, true);
    // 0xFFFF is shown as the signed 16-bit value -1. Just the stack line is cut out here; the
    // status line is searched for below.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "stackdepth=-1     max stackdepth=-1   : 0000 0000 0000 0000 0000 0000 0000 0000\n");
    EXPECT_NE(out.find("W=00  IP=0000  Status=00 (bank=0 NZ ND NC)  CONF=3fff  SLEEP\n"), std::string::npos);
}

TEST(RegisterDisplay, SelectionLimitsRowsAndCells) {
    Session s;
    // Clears the default selection, which leaves the limited display with the two cells marked
    // below.
    s.sim.screen.regDisplay.fill(false);
    s.sim.screen.regDisplay[0x85] = true;
    s.sim.screen.regDisplay[0x8C] = true;
    s.sim.cpu.regs[0x85] = 0x1F;
    s.sim.cpu.regs[0x0C] = 0x33;  // 0x8C shows the byte of 0x0C
    std::string out = shown(s, true);
    // Cuts off the stack and status lines: the rows start after the first line end that follows
    // CONF.
    std::string rows = out.substr(out.find("\n", out.find("CONF")) + 1);
    // Unselected cells become blanks, so positions hold. A cell takes three characters: 0x85 comes
    // after five empty cells and one blank, 15+1 = 16. Before the final 3 stand three empty cells,
    // three separating blanks and twelve text places, 9+3+12 = 24. 0x1F is not printable and
    // leaves a blank in the text.
    EXPECT_EQ(rows, "080:" + std::string(16, ' ') + "1F" + std::string(20, ' ') + "33" + std::string(24, ' ') + "3   \n");
}

TEST(RegisterDisplay, AllRowsShowUnimplementedLocations) {
    Session s;
    s.sim.cpu.regs[0x81] = 0xFF;
    // One byte with two addresses: it appears in row 040 and again in row 0c0, while the OPTION
    // byte at 0x81 shows in bank 1 alone.
    s.sim.cpu.regs[0x4F] = 0x61;
    std::string out = shown(s, false);
    std::string rows = out.substr(out.find("\n", out.find("CONF")) + 1);
    std::string dashes = "-- -- -- -- -- -- -- --  -- -- -- -- -- -- -- --   " + blanks16 + "\n";
    std::string zeros = "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00   " + blanks16 + "\n";
    std::string expected =
        "000: 00 00 00 00 00 00 00 --  00 00 00 00 00 00 00 00   " + blanks16 + "\n" +
        "010: " + zeros + "020: " + zeros + "030: " + zeros +
        "040: 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 61                  a\n" +
        "050: " + dashes + "060: " + dashes + "070: " + dashes +
        "080: 00 FF 00 00 00 00 00 --  00 00 00 00 00 00 00 00   " + blanks16 + "\n" +
        "090: " + zeros + "0a0: " + zeros + "0b0: " + zeros +
        "0c0: 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 61                  a\n" +
        "0d0: " + dashes + "0e0: " + dashes + "0f0: " + dashes;
    EXPECT_EQ(rows, expected);
}

TEST(RegisterDisplay, AfterAResetShowsThePowerOnRegistersAtBothAddresses) {
    Session s;
    s.run("reset");
    s.sim.cpu.regs[0x0C] = 0x4B;
    std::string out = shown(s, false);
    EXPECT_NE(out.find("W=00  IP=0000  Status=18 (bank=0 NZ ND NC)  CONF=3fff  \n"), std::string::npos);
    EXPECT_NE(out.find("000: 00 00 00 18 00 00 00 --  00 00 00 00 4B 00 00 00               K   \n"),
              std::string::npos);
    // OPTION, TRISA and TRISB (FF, 1F, FF) show in bank 1, whereas STATUS and 0x0C repeat the
    // bytes of the row at 000.
    EXPECT_NE(out.find("080: 00 FF 00 18 00 1F FF --  00 00 00 00 4B 00 00 00               K   \n"),
              std::string::npos);
}

TEST(Registers, WithoutArgumentPrintTheStateReport) {
    Session s;
    s.run("reset");
    const std::string times = "total: ic=00000000  sim time=0.00ns\n"
                              "delta: ic=00000000  sim time=0.00ns\n"
                              "stopw: ic=00000000  sim time=0.00ns\n";
    const std::string head = "stackdepth=0      max stackdepth=0    : 0000 0000 0000 0000 0000 0000 0000 0000\n"
                             "W=00  IP=0000  Status=18 (bank=0 NZ ND NC)  CONF=3fff  \n";
    const std::string zeros = "00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00   " + blanks16 + "\n";
    const std::string dashes = "-- -- -- -- -- -- -- --  -- -- -- -- -- -- -- --   " + blanks16 + "\n";
    const std::string row00 = "000: 00 00 00 18 00 00 00 --  00 00 00 00 00 00 00 00   " + blanks16 + "\n";
    const std::string next = "0000              3fff  ADDLW   ff\n";
    EXPECT_EQ(s.run("r"), times + head + row00 + "010: " + zeros + next);
    std::string all = times + head + row00;
    for (int row = 1; row < 16; ++row) {
        char start[8];
        std::snprintf(start, sizeof start, "%03x: ", row * 16);
        // Row 8 opens bank 1 and carries the reset values of its special registers. Rows 5 to 7
        // and 13 to 15 are unimplemented and show dashes.
        if (row == 8)
            all += "080: 00 FF 00 18 00 1F FF --  00 00 00 00 00 00 00 00   " + blanks16 + "\n";
        else
            all += start + ((row >= 5 && row <= 7) || row >= 13 ? dashes : zeros);
    }
    EXPECT_EQ(s.run("allr"), all + next);
}

TEST(Registers, ShowAndChange) {
    Session s;
    s.sim.cpu.regs[reg::STATUS] = 0x18;
    s.sim.cpu.regs[reg::OPTION] = 0xFF;
    EXPECT_EQ(s.run("r 3"), "18\n");
    EXPECT_EQ(s.run("r 83"), "18\n");
    EXPECT_EQ(s.run("r 81"), "ff\n");
    EXPECT_EQ(s.run("r 80"), "00\n");  // INDF is shown from its image, never read through FSR
    // A trailing blank does not count as a value: the register is shown, not changed.
    EXPECT_EQ(s.run("r 20 "), "00\n");
    EXPECT_EQ(s.run("r 20 ab"), "");
    EXPECT_EQ(s.sim.cpu.regs[0x20], 0xAB);
    EXPECT_EQ(s.run("r 20 1234"), "");  // the low 8 bits
    EXPECT_EQ(s.sim.cpu.regs[0x20], 0x34);
    // An equals sign may stand in for the blank, and register names are taken in either case.
    EXPECT_EQ(s.run("r W=5"), "");
    EXPECT_EQ(s.run("R w"), "05\n");
    EXPECT_EQ(s.run("r ip 10"), "");
    EXPECT_EQ(s.sim.cpu.pc, 0x10);
    EXPECT_EQ(s.sim.cpu.regs[reg::PCL], 0x10);
    EXPECT_EQ(s.run("r IP"), "10\n");
    EXPECT_EQ(s.run("r ip 3ff"), "");
    EXPECT_EQ(s.run("r ip"), "3ff\n");
    // With an argument allr shows one register, as r does; 34 is what r 20 1234 left there.
    EXPECT_EQ(s.run("allr 20"), "34\n");
}

TEST(Registers, Errors) {
    struct Case { const char* line; const char* out; };
    // A bad expression gives two lines: one for the expression itself, then one for what the
    // command wanted from it.
    const Case cases[] = {
        {"r ip 400", "        out of range\n"},
        {"r 100", "     reg?\n"},
        {"r zz", "    number?\n    reg?\n"},
        {"r 20 zz", "       number?\n       value?\n"},
        {"r w=", "    value?\n"},
        {"r (1", "    number?\n    reg?\n"},
    };
    for (const Case& c : cases) {
        Session s;
        // A non-zero start, so that a rejected line which still changed the program counter would
        // show.
        s.sim.cpu.pc = 7;
        EXPECT_EQ(s.run(c.line), c.out) << c.line;
        EXPECT_EQ(s.sim.cpu.pc, 7) << c.line;
        EXPECT_EQ(s.sim.cpu.regs[0x20], 0) << c.line;
    }
}

// Through the processor model: the mirrors, INDF and the write behaviours of the special
// function registers.
TEST(Registers, ChangesGoThroughTheRegisterBehaviours) {
    Session s;
    EXPECT_EQ(s.run("reset"), "");
    // The power-on values of the registers the reset sets.
    struct Shown { const char* line; const char* out; };
    const Shown afterReset[] = {
        {"r 3", "18\n"}, {"r 83", "18\n"}, {"r 81", "ff\n"}, {"r 85", "1f\n"},
        {"r 86", "ff\n"}, {"r 4", "00\n"},  {"r a", "00\n"},  {"r 8b", "00\n"},
    };
    for (const Shown& c : afterReset) EXPECT_EQ(s.run(c.line), c.out) << c.line;

    struct Case { const char* line; uint8_t address; uint8_t value; };
    // The rows share one Session and run in order. After r 3 0 has left 0x18 in STATUS, r 83 27
    // gives 0x27 | 0x18 = 0x3F, because bits 3 and 4 keep their values.
    const Case cases[] = {
        {"r a0 77", 0x20, 0x77},    // bank 1 mirror of a general purpose register
        {"r cf 12", 0x4F, 0x12},
        {"r 3 0", 0x03, 0x18},      // TO and PD keep their values
        {"r 83 27", 0x03, 0x3F},
        {"r 85 ff", 0x85, 0x1F},    // TRISA has five bits
        {"r 8a ff", 0x0A, 0x1F},    // PCLATH through its mirror, five bits
        {"r 8b 88", 0x0B, 0x88},    // INTCON takes all eight bits
        {"r 81 c7", 0x81, 0xC7},
        {"r 7 5", 0x07, 0x00},      // unimplemented locations keep nothing
        {"r 87 5", 0x07, 0x00},
        {"r d0 5", 0x50, 0x00},
        {"r 89 55", 0x89, 0x00},    // EECON2 stores nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.run(c.line), "") << c.line;
        EXPECT_EQ(s.sim.cpu.regs[c.address], c.value) << c.line;
    }
    EXPECT_EQ(s.run("r a0"), "77\n");
    EXPECT_EQ(s.run("r 7"), "00\n");
    EXPECT_EQ(s.sim.cpu.prescalerRatio, 256);  // OPTION c7: the prescaler at 1:256 on TMR0

    // A PCL write jumps within the page PCLATH names.
    EXPECT_EQ(s.run("r a 1"), "");
    EXPECT_EQ(s.run("r 82 34"), "");
    EXPECT_EQ(s.run("r ip"), "134\n");
}

TEST(EnterFill, WritesReachTheRegisterFsrSelects) {
    struct Case { uint8_t fsr; uint8_t address; uint8_t value; };
    const Case cases[] = {
        {0x20, 0x20, 5},
        {0xA0, 0x20, 5},    // FSR bit 7 selects bank 1, whose 0xA0 is 0x20
        {0x85, 0x85, 0x05}, // TRISA through INDF, with its write behaviour
        {0x00, 0x00, 0},    // INDF through INDF stores nothing
        {0x50, 0x50, 0},    // unimplemented
    };
    for (const Case& c : cases) {
        Session s;
        EXPECT_EQ(s.run("reset"), "");
        // Cleared from its reset value 0x1F, so that a 5 found there can come from the write
        // alone.
        s.sim.cpu.regs[reg::TRISA] = 0;
        s.sim.cpu.regs[reg::FSR] = c.fsr;
        EXPECT_EQ(s.run("e 0 5"), "") << int(c.fsr);
        EXPECT_EQ(s.sim.cpu.regs[c.address], c.value) << int(c.fsr);
        EXPECT_EQ(s.sim.cpu.regs[reg::INDF], 0) << int(c.fsr);
        EXPECT_EQ(s.sim.cpu.regs[reg::FSR], c.fsr) << int(c.fsr);
    }
    Session s;
    EXPECT_EQ(s.run("e 84 20 7"), "");  // FSR through its mirror, then TRISA
    // INDF's mirror at 0x80 writes where FSR points, which is 0x20 since the line above.
    EXPECT_EQ(s.run("r 80 9"), "");
    EXPECT_EQ(s.sim.cpu.regs[0x20], 9);
    EXPECT_EQ(s.sim.cpu.regs[reg::TRISA], 7);
    EXPECT_EQ(s.run("r 0"), "00\n");  // INDF shows its own image, not the register FSR selects
}

TEST(EnterFill, WriteLists) {
    struct Case { const char* line; std::vector<uint8_t> at20; };
    // Each expected list ends with a 0 for the next byte, which must stay untouched. A fill
    // repeats its list over the range, so 20 to 27 takes 1 2 four times, and cuts it at the end,
    // so 'xyz' 5 over three bytes loses the 5.
    const Case cases[] = {
        {"e 20 1 2 3", {1, 2, 3, 0}},
        {"e 20 'AB'", {0x41, 0x42, 0}},
        {"e 20 \"a,b\" 7", {'a', ',', 'b', 7, 0}},
        {"e 20 ff 1+1", {0xFF, 2, 0}},
        {"f 20 27 1 2", {1, 2, 1, 2, 1, 2, 1, 2, 0}},
        {"f 20 22 'xyz' 5", {'x', 'y', 'z', 0}},
    };
    for (const Case& c : cases) {
        Session s;
        EXPECT_EQ(s.run(c.line), "") << c.line;
        for (size_t i = 0; i < c.at20.size(); ++i) EXPECT_EQ(s.sim.cpu.regs[0x20 + i], c.at20[i]) << c.line << " " << i;
    }
}

TEST(EnterFill, FillClearsAndWraps) {
    Session s;
    // 0x55 marks untouched bytes. It also lands in FSR, so the later fill over INDF is sent to the
    // unimplemented 0x55 and stores nothing.
    s.sim.cpu.regs.fill(0x55);
    EXPECT_EQ(s.run("f 20 2f 0"), "");
    for (int a = 0x1F; a <= 0x30; ++a) EXPECT_EQ(s.sim.cpu.regs[a], (a >= 0x20 && a <= 0x2F) ? 0 : 0x55) << a;
    EXPECT_EQ(s.run("e 4e 1 2 3"), "");  // 0x50 is unimplemented: nothing is stored there
    EXPECT_EQ(s.sim.cpu.regs[0x4E], 1);
    EXPECT_EQ(s.sim.cpu.regs[0x4F], 2);
    EXPECT_EQ(s.sim.cpu.regs[0x50], 0x55);
    EXPECT_EQ(s.run("f ff 1 9"), "");  // last below first wraps over 0xFF to 0x00 (INDF) and 0x01 (TMR0)
    EXPECT_EQ(s.sim.cpu.regs[0x01], 9);
    EXPECT_EQ(s.sim.cpu.regs[0x02], 0x55);
}

TEST(EnterFill, ErrorsWriteNothing) {
    struct Case { const char* line; const char* out; };
    // The whole list is checked before a byte is stored: e 20 1 100 has a good first value, yet
    // 0x20 stays 0. That message stands at column 10, behind the bad word, while & stops the
    // parser at its own column, 7. A fill whose last address equals its first is refused.
    const Case cases[] = {
        {"e", " address?\n"},
        {"e zz 1", "    address?\n"},
        {"e 100 1", "     out of range\n"},
        {"e 20", "    number?\n"},
        {"e 20 1 100", "          number?\n"},
        {"e 20 1 'A", "         number?\n"},
        {"e 20 1 ''", "         number?\n"},
        {"e 20 1 &", "       number?\n"},
        {"f 20 20 0", "       out of range\n"},
        {"f 20", "    out of range\n"},
        {"f 20 zz 1", "       number?\n"},
        {"f 20 2f", "       number?\n"},
        {"f 20 2f 1 ~0", "            number?\n"},
    };
    for (const Case& c : cases) {
        Session s;
        EXPECT_EQ(s.run(c.line), c.out) << c.line;
        for (int a = 0; a < 256; ++a) ASSERT_EQ(s.sim.cpu.regs[a], 0) << c.line << " " << a;
    }
}

TEST(Eeprom, Rows) {
    Session s;
    // Gives 0x30 to 0x6F, all printable. The two changes below add a real blank and 0x7F, which is
    // shown as a blank.
    for (int a = 0; a < eepromBytes; ++a) s.sim.cpu.eeprom[a] = static_cast<uint8_t>(a + 0x30);
    s.sim.cpu.eeprom[0x12] = 0x20;
    s.sim.cpu.eeprom[0x3F] = 0x7F;
    const std::string row00 = " 00: 30 31 32 33 34 35 36 37  38 39 3a 3b 3c 3d 3e 3f   0123456789:;<=>?\n";
    const std::string row10 = " 10: 40 41 20 43 44 45 46 47  48 49 4a 4b 4c 4d 4e 4f   @A CDEFGHIJKLMNO\n";
    const std::string row20 = " 20: 50 51 52 53 54 55 56 57  58 59 5a 5b 5c 5d 5e 5f   PQRSTUVWXYZ[\\]^_\n";
    const std::string row30 = " 30: 60 61 62 63 64 65 66 67  68 69 6a 6b 6c 6d 6e 7f   `abcdefghijklmn \n";
    EXPECT_EQ(s.run("ee"), row00 + row10 + row20 + row30);
    // The row runs from its start up to the given address, here 10 to 12. Five cells stay empty
    // before the middle gap and eight after it: 5*3 + 1 + 8*3 blanks.
    EXPECT_EQ(s.run("ee 12"), " 10: 40 41 20" + std::string(5 * 3 + 1 + 8 * 3, ' ') + "   @A" + std::string(14, ' ') + "\n");
    EXPECT_EQ(s.run("ee 10 1f"), row10);
    // Lengths are hex: L10 is 16 bytes, so 10 to 1f. The next line shows that a small l and a
    // blank before the number are accepted.
    EXPECT_EQ(s.run("ee 10 L10"), row10);
    EXPECT_EQ(s.run("ee 10 l 10"), row10);
    EXPECT_EQ(s.run("ee 0 3f"), row00 + row10 + row20 + row30);
    // The first address is rounded down to its row, so 8 starts at 00, while the last one, 13, is
    // kept.
    EXPECT_EQ(s.run("ee 8 13"), row00 + " 10: 40 41 20 43" + std::string(4 * 3 + 1 + 8 * 3, ' ') + "   @A C" +
                                    std::string(12, ' ') + "\n");
}

TEST(Eeprom, Errors) {
    struct Case { const char* line; const char* out; };
    // The last address must lie above the first, so 10 10 and 10 L1 both fail. L31 from 10 would
    // end at 10+31-1 = 40, one past the last byte at 3f.
    const Case cases[] = {
        {"ee 10 10", "        out of range\n"}, {"ee 10 L1", "        out of range\n"},
        {"ee 10 L", "       out of range\n"},  {"ee 40", "     out of range\n"},
        {"ee 10 40", "        out of range\n"}, {"ee 10 L31", "         out of range\n"},
        {"ee zz", "     number?\n"},           {"ee 10 zz", "        number?\n"},
    };
    for (const Case& c : cases) {
        Session s;
        EXPECT_EQ(s.run(c.line), c.out) << c.line;
    }
}

TEST(Eeprom, FormatRowStaysInOneRow) {
    Session s;
    char out[displayLineSize];
    // Unlike ee, the function keeps the start address: cells 30 to 33 stay empty, 4*3 = 12 blanks,
    // and the row ends at 3f.
    formatEepromRow(s.sim, 0x34, 0x7F, out);  // the window may ask past the end
    EXPECT_EQ(std::string(out), " 30: " + std::string(12, ' ') + "ff ff ff ff  ff ff ff ff ff ff ff ff   " + blanks16 + "\n");
}

TEST(Eeprom, EnterAndFillStoreDirectly) {
    Session s;
    // Three bytes from 3e run past 3f and wrap to 00; the byte at 01 keeps its erased FF.
    EXPECT_EQ(s.run("eee 3e 1 2 3"), "");
    EXPECT_EQ(s.sim.cpu.eeprom[0x3E], 1);
    EXPECT_EQ(s.sim.cpu.eeprom[0x3F], 2);
    EXPECT_EQ(s.sim.cpu.eeprom[0x00], 3);
    EXPECT_EQ(s.sim.cpu.eeprom[0x01], 0xFF);
    EXPECT_EQ(s.run("entereeprom 10 'hi'"), "");
    EXPECT_EQ(s.sim.cpu.eeprom[0x10], 'h');
    EXPECT_EQ(s.sim.cpu.eeprom[0x11], 'i');
    EXPECT_EQ(s.run("fee 20 23 a b"), "");
    EXPECT_EQ(s.run("filleeprom 3f 0 7"), "");
    EXPECT_EQ(s.run("ee 20 23"), " 20: 0a 0b 0a 0b" + std::string(4 * 3 + 1 + 8 * 3, ' ') + "   " + blanks16 + "\n");
    EXPECT_EQ(s.sim.cpu.eeprom[0x3F], 7);
    EXPECT_EQ(s.sim.cpu.eeprom[0x00], 7);
    EXPECT_EQ(s.run("eee 40 1"), "      out of range\n");
    EXPECT_EQ(s.run("fee 10 10 1"), "         out of range\n");
    EXPECT_EQ(s.run("eee 10 1 zz"), "           number?\n");
    // Still the h stored above: the valid 1 in front of zz was not written either.
    EXPECT_EQ(s.sim.cpu.eeprom[0x10], 'h');
}

std::string listing(uint16_t from, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        char line[64];
        // Addresses wrap at 1024 words, so a listing from 0x3F0 goes from 03ff on to 0000. The
        // word 3fff is erased memory.
        std::snprintf(line, sizeof line, "%04x              3fff  ADDLW   ff\n", (from + i) % 1024);
        out += line;
    }
    return out;
}

TEST(Unassemble, ContinuesAndWraps) {
    Session s;
    // Without arguments u prints 21 lines (0x15), and the next u goes on behind the last one.
    EXPECT_EQ(s.run("u"), listing(0, 21));
    EXPECT_EQ(s.run("u"), listing(0x15, 21));
    // 32 lines from 3f0 pass the end of memory and stop at 00f, so the next listing starts at 10.
    EXPECT_EQ(s.run("u 3f0 L20"), listing(0x3F0, 32));
    EXPECT_EQ(s.run("u"), listing(0x10, 21));
    EXPECT_EQ(s.run("u 100 10f"), listing(0x100, 16));
    // An address beyond the 1024 words is reduced to them: 1ff0 & 3ff is 3f0. The errors test
    // shows 2000 being refused.
    EXPECT_EQ(s.run("u 1FF0 L2"), listing(0x3F0, 2));
    EXPECT_EQ(s.run("u 7 7"), listing(7, 1));
    EXPECT_EQ(s.run("u 0 3ff"), listing(0, 1024));  // the whole memory once
    EXPECT_EQ(s.run("u"), listing(0, 21));
}

TEST(Unassemble, APowerOnResetStartsAgainAtZero) {
    Session s;
    // Moves the listing address to 0x215, where the next u would start if the reset did not clear
    // it.
    EXPECT_EQ(s.run("u 200"), listing(0x200, 21));
    EXPECT_EQ(s.run("reset"), "");
    EXPECT_EQ(s.run("u"), listing(0, 21));
}

TEST(Unassemble, Errors) {
    Session s;
    EXPECT_EQ(s.run("u 2000"), "      out of range\n");
    EXPECT_EQ(s.run("u zz"), "    address?\n");
    // Here L and its number must be joined, unlike in ee; the message stands right behind the L.
    EXPECT_EQ(s.run("u 10 L 5"), "      number?\n");
    EXPECT_EQ(s.run("u 10 zz"), "       number?\n");
    EXPECT_EQ(s.run("u"), listing(0, 21));  // the failures moved nothing
}

TEST(Config, ShowAndStore) {
    Session s;
    EXPECT_EQ(s.run("config"), "Configuration word:  3fff\n");
    EXPECT_EQ(s.run("config 3ff1"), "");
    EXPECT_EQ(s.sim.cpu.configWord, 0x3FF1);
    // The watchdog flag follows the configuration word as soon as the command stores it: off with
    // 3ff1, on again with 3fff.
    EXPECT_FALSE(s.sim.cpu.wdtEnabled);
    EXPECT_EQ(s.run("conf"), "Configuration word:  3ff1\n");
    // Just 14 bits are kept: ffff & 3fff is 3fff.
    EXPECT_EQ(s.run("config ffff"), "");
    EXPECT_EQ(s.sim.cpu.configWord, 0x3FFF);
    EXPECT_TRUE(s.sim.cpu.wdtEnabled);
    EXPECT_EQ(s.run("config zz"), "         number?\n         value?\n");
    EXPECT_EQ(s.sim.cpu.configWord, 0x3FFF);
}

}  // namespace
}  // namespace kestrel::test

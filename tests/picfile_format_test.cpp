// Picfiles: the exact bytes create and save write, what load restores, and the files it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "fixtures/file_fixtures.h"
#include "inspect/symbols.h"
#include "session.h"

namespace kestrel::test {
namespace {

// Each byte passes through uint8_t because char may be signed. Bytes F1 3F must give 0x3FF1; a
// sign-extended F1 would set all the upper bits and give 0xFFF1.
uint16_t le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Overwrites two bytes in place, low byte first, the order le16 reads. The string must already
// reach past at + 1.
void put16(std::string& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// A simulation with every saved field away from its start-up value. Only general purpose
// registers and FSR are set, whose writes have no side effects.
void setUp(Simulator& sim) {
    Cpu& cpu = sim.cpu;
    // Each word carries its own address, 0x2000 up to 0x23FF, so a block that is shifted or cut
    // short shows up in a single comparison.
    for (int i = 0; i < programWords; ++i) cpu.program[i] = static_cast<uint16_t>(0x2000 + i);
    for (int a = 0x0C; a < 0x50; ++a) cpu.regs[a] = static_cast<uint8_t>(a ^ 0x5A);
    cpu.regs[reg::FSR] = 0x2C;
    cpu.w = 0x9C;
    cpu.pc = 0x123;
    for (int i = 0; i < stackSlots; ++i) cpu.stack[i] = static_cast<uint16_t>(0x100 + i);
    // Index, depth and maximum get three different values, so that fields swapped in the file
    // cannot go unnoticed.
    cpu.stackIndex = 3;
    cpu.stackDepth = 11;
    cpu.stackMax = 9;
    for (int i = 0; i < eepromBytes; ++i) cpu.eeprom[i] = static_cast<uint8_t>(i * 3);
    cpu.configWord = 0x3FF1;
    // Characters repeat after 26 cells and attributes after 128, so character and attribute bytes
    // can be told apart. The last cell, 1999, has the attribute 1999 % 128 = 79.
    for (size_t i = 0; i < sim.userScreen.cells.size(); ++i)
        sim.userScreen.cells[i] = Cell{static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i % 0x80)};
    // The row is in the high byte and the column in the low byte: row 7, column 42.
    sim.userScreen.cursor = 7 << 8 | 42;
}

TEST(Picfile, SaveWritesTheHeaderAndAllFourBlocks) {
    ScratchDir dir;
    Session s;
    setUp(s.sim);
    EXPECT_EQ(s.run("save s.pic"), "");
    const std::string b = readFile("s.pic");
    // A header of 144 bytes, 1024 program words (2048), 256 registers, 64 EEPROM bytes and 2000
    // screen cells of two bytes (4000) add up to 6512. The blocks therefore start at 144, 2192,
    // 2448 and 2512, the offsets used below.
    ASSERT_EQ(b.size(), 6512u);
    // The literal is in two pieces because "\016" would be read as one octal escape. The explicit
    // length keeps the embedded zero bytes, at which the string constructor would otherwise stop.
    EXPECT_EQ(b.substr(0, 16), std::string("TALVEX\0\0" "16F84A\0\0", 16));
    // The stack's eight words run from offset 36 to 50. The cursor is stored as two byte offsets
    // rather than as row and column: 160 bytes for a row of 80 cells and 2 for a column, so row 7,
    // column 42 becomes 1120 and 84.
    const struct { size_t at; uint16_t value; } fields[] = {
        {16, 1}, {18, 2}, {20, 0x400}, {22, 0x100}, {24, 0x40}, {26, 0x9C}, {28, 0x123}, {30, 3},
        {32, 11}, {34, 9}, {36, 0x100}, {50, 0x107}, {52, 0}, {66, 0}, {68, 0}, {70, 0x3FF1},
        {72, 7 * 160}, {74, 42 * 2},
    };
    for (const auto& f : fields) EXPECT_EQ(le16(b, f.at), f.value) << "offset " << f.at;
    EXPECT_EQ(b.substr(76, 68), std::string(68, '\0'));
    EXPECT_EQ(le16(b, 144), 0x2000);
    EXPECT_EQ(le16(b, 144 + 2 * 0x3FF), 0x23FF);
    EXPECT_EQ(static_cast<uint8_t>(b[2192 + 0x0C]), 0x0C ^ 0x5A);
    EXPECT_EQ(static_cast<uint8_t>(b[2192 + reg::FSR]), 0x2C);
    EXPECT_EQ(static_cast<uint8_t>(b[2448 + 5]), 15);
    // A cell is written as character, then attribute: 'A' with 0, 'B' with 1.
    EXPECT_EQ(b.substr(2512, 4), std::string("A\0B\1", 4));
    EXPECT_EQ(static_cast<uint8_t>(b[2512 + 3999]), 1999 % 0x80);
}

TEST(Picfile, CreateWritesProgramMemoryOnly) {
    ScratchDir dir;
    Session s;
    setUp(s.sim);
    EXPECT_EQ(s.run("create p.pic"), "");
    const std::string b = readFile("p.pic");
    // 144 header bytes plus 2048 of program memory; the other three blocks are absent.
    ASSERT_EQ(b.size(), 2192u);
    EXPECT_EQ(b.substr(0, 16), std::string("TALVEX\0\0" "16F84A\0\0", 16));
    // Offset 16 holds the kind of file: 0 for create, 1 for save. It tells load which blocks to
    // expect.
    EXPECT_EQ(le16(b, 16), 0);
    EXPECT_EQ(le16(b, 18), 2);
    EXPECT_EQ(le16(b, 20), 0x400);
    // The rest of the header stays zero, the register file and EEPROM sizes at 22 and 24 included,
    // although the simulation holds other values. A loader must not check those sizes in a kind 0
    // file.
    EXPECT_EQ(b.substr(22, 122), std::string(122, '\0'));
    EXPECT_EQ(le16(b, 144 + 2 * 5), 0x2005);
}

TEST(Picfile, LoadOfASavedFileRestoresTheSimulation) {
    ScratchDir dir;
    Session a;
    setUp(a.sim);
    appendSymbol(a.sim.symbols, "label", 5, 3);
    a.run("save s.pic");
    Session b;
    // The two sessions define different symbols, so the count of 0 at the end shows both that load
    // drops the symbols present and that the file brings none along.
    appendSymbol(b.sim.symbols, "other", 5, 3);
    EXPECT_EQ(b.run("load s.pic"), "");
    const Cpu& x = a.sim.cpu;
    const Cpu& y = b.sim.cpu;
    EXPECT_EQ(y.program, x.program);
    for (int r = 0x0C; r < 0x50; ++r) EXPECT_EQ(y.regs[r], x.regs[r]) << r;
    EXPECT_EQ(y.regs[reg::FSR], 0x2C);
    EXPECT_EQ(y.w, 0x9C);
    EXPECT_EQ(y.pc, 0x123);
    EXPECT_EQ(y.stack, x.stack);
    EXPECT_EQ(y.stackIndex, 3);
    EXPECT_EQ(y.stackDepth, 11);
    EXPECT_EQ(y.stackMax, 9);
    EXPECT_EQ(y.eeprom, x.eeprom);
    EXPECT_EQ(y.configWord, 0x3FF1);
    // This is not a field of its own in the file but follows from the configuration word: bit 2,
    // the watchdog enable of this chip, is 0 in 0x3FF1.
    EXPECT_FALSE(y.wdtEnabled);
    EXPECT_EQ(b.sim.userScreen.cells, a.sim.userScreen.cells);
    EXPECT_EQ(b.sim.userScreen.cursor, 7 << 8 | 42);
    EXPECT_EQ(b.sim.symbols.count, 0);
}

// The special function registers are restored through their write behaviours, and end as they
// were saved, the bits a program cannot write included.
TEST(Picfile, LoadRestoresTheSpecialFunctionRegisters) {
    ScratchDir dir;
    Session a;
    a.run("reset");
    // The r command takes address and value in hex and goes through the register write behaviours,
    // so the ratio, pin and PC state derived from the registers is set up as well.
    for (const char* line : {"r 85 0a", "r 86 f0", "r 81 c3", "r a 2", "r b 28", "r 3 67", "r 5 15", "r 6 a5",
                             "r 9 3", "r 8 12", "r 88 4", "r 1 77", "r 4 2c", "r 2c 99", "r ip 2f0"})
        ASSERT_EQ(a.run(line), "") << line;
    Cpu& x = a.sim.cpu;
    // These two bits are changed directly in the register array because a program's write cannot
    // do it. STATUS ends as the 0x67 typed above plus TO, bit 4, which makes 0x77; EECON1 ends as
    // 0x04 plus EEIF, which makes 0x14.
    x.regs[reg::STATUS] &= static_cast<uint8_t>(~status::PD);  // as after SLEEP
    x.regs[reg::EECON1] |= eecon1::EEIF;                       // a finished EEPROM write
    x.w = 0x3C;
    ASSERT_EQ(a.run("save s.pic"), "");

    Session b;
    b.sim.ports.showPortStatus = true;
    EXPECT_EQ(b.run("load s.pic"), "");  // the port display stays quiet while the registers are written
    EXPECT_TRUE(b.sim.ports.showPortStatus);
    const Cpu& y = b.sim.cpu;
    const struct { uint8_t address; uint8_t value; } saved[] = {
        {reg::TRISA, 0x0A}, {reg::TRISB, 0xF0}, {reg::OPTION, 0xC3}, {reg::PCLATH, 0x02},
        {reg::INTCON, 0x28}, {reg::STATUS, 0x77}, {reg::PORTA, 0x15}, {reg::PORTB, 0xA5},
        {reg::EEADR, 0x03},  {reg::EEDATA, 0x12}, {reg::EECON1, 0x14}, {reg::TMR0, 0x77},
        {reg::FSR, 0x2C},    {0x2C, 0x99},        {reg::PCL, 0xF0},
    };
    // The address is cast to int because a uint8_t would be printed as a character.
    for (const auto& r : saved) EXPECT_EQ(y.regs[r.address], r.value) << int(r.address);
    EXPECT_EQ(y.regs, x.regs);
    EXPECT_EQ(y.prescalerRatio, x.prescalerRatio);  // the OPTION write took its effect
    EXPECT_EQ(y.pinInputs, x.pinInputs);
    EXPECT_EQ(y.pinLevel, x.pinLevel);
    EXPECT_EQ(y.w, 0x3C);
    EXPECT_EQ(y.pc, 0x2F0);
    EXPECT_EQ(b.run("r 83"), "77\n");
}

TEST(Picfile, LoadOfACreatedFileRestoresProgramMemoryOnly) {
    ScratchDir dir;
    Session a;
    setUp(a.sim);
    a.run("create p.pic");
    Session b;
    // The saving session has 3 in this byte, so 0x77 can survive only if load leaves the EEPROM
    // alone.
    b.sim.cpu.eeprom[1] = 0x77;
    EXPECT_EQ(b.run("load p.pic"), "");
    EXPECT_EQ(b.sim.cpu.program, a.sim.cpu.program);
    EXPECT_EQ(b.sim.cpu.eeprom[1], 0x77);
    EXPECT_EQ(b.sim.cpu.configWord, 0x3FFF);
    EXPECT_EQ(b.sim.cpu.stackDepth, 0);
}

TEST(Picfile, ASecondSaveAsksBeforeReplacing) {
    ScratchDir dir;
    Session s;
    s.run("save s.pic");
    // The n follows the command line as the next input and answers the question, so the transcript
    // shows the echoed answer and then a fresh prompt.
    EXPECT_EQ(s.transcript("write s.pic\nn"), ">write s.pic\ns.pic already exists. Overwrite it (Y/N)? n\n>\n");
    EXPECT_EQ(s.transcript("create s.pic\nY"), ">create s.pic\ns.pic already exists. Overwrite it (Y/N)? Y\n>\n");
    // 2192 is the size of a created file, where a saved one has 6512, so the Y did replace the
    // contents.
    EXPECT_EQ(readFile("s.pic").size(), 2192u);
}

TEST(Picfile, WritersReportMissingNamesAndFailures) {
    ScratchDir dir;
    Session s;
    EXPECT_EQ(s.run("save"), "    name?\n");
    EXPECT_EQ(s.run("create"), "      name?\n");
    EXPECT_EQ(s.run("save no/s.pic"), "unable to create no/s.pic\n");
    std::string out;
    {
        // The limit lies below the 6512 bytes of a saved file, so writing fails part of the way
        // through. The inner block ends the limit's lifetime before the checks run.
        FileSizeLimit limit(3000);
        out = s.run("save s.pic");
    }
    EXPECT_EQ(out, "Cannot write to file\n");
    // A failed write must not leave a partial file behind, as a later load would find it cut
    // short.
    EXPECT_FALSE(std::filesystem::exists("s.pic"));
    EXPECT_STREQ(s.sim.fileName.data(), "");  // neither writer touches the remembered name
}

TEST(Picfile, RefusesFilesOfAnotherKindOrProcessor) {
    ScratchDir dir;
    Session a;
    setUp(a.sim);
    a.run("save s.pic");
    const std::string good = readFile("s.pic");
    struct Case { size_t at; uint16_t value; const char* message; };
    const Case cases[] = {
        {16, 2, "Unknown picfile type\n"},
        {18, 1, "Unknown picfile type\n"},
        {20, 0x800, "Picfile not for this processor.\n"},
        {22, 0x80, "Picfile not for this processor.\n"},
        {24, 0x80, "Picfile not for this processor.\n"},
        {12, 0x3232, "Picfile not for this processor.\n"},  // "16F822"
    };
    // Each row damages one header word of a good file. Program memory still reads 0x3FFF and the
    // symbol is still there afterwards, so the header has to be checked completely before load
    // changes anything.
    for (const Case& c : cases) {
        std::string bad = good;
        put16(bad, c.at, c.value);
        writeFile("bad.pic", bad);
        Session b;
        appendSymbol(b.sim.symbols, "kept", 4, 1);
        EXPECT_EQ(b.run("load bad.pic"), c.message) << c.at;
        EXPECT_EQ(b.sim.cpu.program[0], 0x3FFF) << c.at;
        EXPECT_EQ(b.sim.symbols.count, 1) << c.at;
    }
    // A kind 0 file is not asked for register file and EEPROM sizes.
    std::string kind0 = good.substr(0, 2192);
    // The size 0x80 at offset 22 is refused in the table above for kind 1. Here the same value
    // passes because the kind is 0.
    put16(kind0, 16, 0);
    put16(kind0, 22, 0x80);
    writeFile("k0.pic", kind0);
    Session c;
    EXPECT_EQ(c.run("load k0.pic"), "");
    EXPECT_EQ(c.sim.cpu.program[0], 0x2000);
    // The processor text must be exactly 16F84A.
    std::string longer = good;
    // Offset 14 is the first zero byte behind the six characters at 8 to 13, so the text now reads
    // "16F84AX". A comparison of just six characters would accept it.
    longer[14] = 'X';
    writeFile("long.pic", longer);
    EXPECT_EQ(c.run("load long.pic"), "Picfile not for this processor.\n");
}

TEST(Picfile, ATruncatedFileResetsAndKeepsTheBytesRead) {
    ScratchDir dir;
    Session a;
    setUp(a.sim);
    a.run("save s.pic");
    const std::string good = readFile("s.pic");
    struct Case { size_t length; int wordsRead; bool eepromRead; };
    // The lengths cut the file in different blocks. 1000 leaves (1000 - 144) / 2 = 428 program
    // words; 2192 ends exactly behind program memory; 2500 stops inside the EEPROM block, which
    // ends at 2512; 3000 stops inside the screen. 2192 bytes are enough for a created file but not
    // for this one, whose kind promises four blocks.
    const Case cases[] = {{3000, 1024, true}, {2500, 1024, false}, {1000, 428, false}, {2192, 1024, false}};
    for (const Case& c : cases) {
        writeFile("t.pic", good.substr(0, c.length));
        Session b;
        EXPECT_EQ(b.run("load t.pic"), "Cannot read from file\n") << c.length;
        EXPECT_EQ(b.sim.cpu.program[c.wordsRead - 1], 0x2000 + c.wordsRead - 1) << c.length;
        // With all 1024 words read there is no next word, and the index would lie outside the
        // array.
        if (c.wordsRead < programWords) {
            EXPECT_EQ(b.sim.cpu.program[c.wordsRead], 0x3FFF) << c.length;
        }
        EXPECT_EQ(b.sim.cpu.eeprom[63] == a.sim.cpu.eeprom[63], c.eepromRead) << c.length;
        EXPECT_EQ(b.sim.cpu.w, 0) << c.length;  // nothing of the header restored
    }
}

TEST(Picfile, BoundsWhatTheHeaderSays) {
    ScratchDir dir;
    Session a;
    a.run("save s.pic");
    std::string b = readFile("s.pic");
    // Values out of range are brought into range and the load still succeeds. The stack pointer
    // keeps its low three bits, 9 & 7 = 1, and the PC its low thirteen, 0x1FFF. The cursor offsets
    // are divided and then capped: 0xFFFF / 160 = 409 becomes row 24, and 0x0FFF / 2 = 2047
    // becomes column 79.
    put16(b, 30, 0x0009);  // stack pointer
    put16(b, 72, 0xFFFF);  // cursor row offset
    put16(b, 74, 0x0FFF);  // cursor column offset
    put16(b, 28, 0xFFFF);  // PC
    writeFile("b.pic", b);
    Session s;
    EXPECT_EQ(s.run("load b.pic"), "");
    EXPECT_EQ(s.sim.cpu.stackIndex, 1);
    EXPECT_EQ(s.sim.userScreen.cursor, 24 << 8 | 79);
    EXPECT_EQ(s.sim.cpu.pc, 0x1FFF);
}

}  // namespace
}  // namespace kestrel::test

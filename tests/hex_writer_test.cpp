// The hex command: the records it writes, the overwrite question and what a failed write leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "fixtures/file_fixtures.h"
#include "session.h"

namespace kestrel::test {
namespace {

// Splits text at CRLF and drops the line ends. A last line without CRLF gets a suffix, and a lone
// LF stays inside its line, so either one fails the comparison with the expected record. Empty
// text gives no lines.
std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            // Leaving here is needed: npos + 2 wraps to 1, and the loop would begin again near the
            // start.
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Gives neighbouring cells different values, so that a shifted or swapped one shows in the round
// trip. Program word 1 becomes 0x012A; the mask keeps words to 14 bits.
void fillState(Cpu& cpu) {
    for (int i = 0; i < programWords; ++i) cpu.program[i] = static_cast<uint16_t>((i * 0x0123 + 7) & 0x3FFF);
    for (int i = 0; i < eepromBytes; ++i) cpu.eeprom[i] = static_cast<uint8_t>(0xC0 - i);
    cpu.configWord = 0x3FF1;
}

TEST(HexWriter, Writes139RecordsInLowerCaseWithCrLf) {
    ScratchDir dir;
    Session s;
    Cpu& cpu = s.sim.cpu;
    cpu.program[0] = 0x1683;
    cpu.program[7] = 0x2ABC;
    cpu.program[0x3FF] = 0x0000;
    cpu.eeprom[0] = 0x4B;
    cpu.eeprom[9] = 0xA5;
    cpu.configWord = 0x3FF1;
    EXPECT_EQ(s.run("hex out.hex"), "");
    std::vector<std::string> lines = crlfLines(readFile("out.hex"));
    // One extended address record, 128 records of eight program words, eight of eight EEPROM
    // bytes, the configuration word and the end record: 1 + 128 + 8 + 1 + 1.
    ASSERT_EQ(lines.size(), 139u);
    EXPECT_EQ(lines[0], ":020000040000fa");
    EXPECT_EQ(lines[1], ":100000008316ff3fff3fff3fff3fff3fff3fbc2afd");
    EXPECT_EQ(lines[2], ":10001000ff3fff3fff3fff3fff3fff3fff3fff3ff0");
    EXPECT_EQ(lines[128], ":1007f000ff3fff3fff3fff3fff3fff3fff3f000047");
    EXPECT_EQ(lines[129], ":104200004b00ff00ff00ff00ff00ff00ff00ff006a");
    // The bytes before the checksum add up to 0x800, whose low byte is 0, so the checksum is 00.
    EXPECT_EQ(lines[130], ":10421000ff00a500ff00ff00ff00ff00ff00ff0000");
    EXPECT_EQ(lines[136], ":10427000ff00ff00ff00ff00ff00ff00ff00ff0046");
    EXPECT_EQ(lines[137], ":02400e00f13f80");
    EXPECT_EQ(lines[138], ":00000001ff");
}

TEST(HexWriter, WhatItWritesReadsBackToTheSameState) {
    ScratchDir dir;
    Session a;
    fillState(a.sim.cpu);
    EXPECT_EQ(a.run("hex round.hex"), "");
    Session b;
    EXPECT_EQ(b.run("load round.hex"), "");
    EXPECT_EQ(b.sim.cpu.program, a.sim.cpu.program);
    EXPECT_EQ(b.sim.cpu.eeprom, a.sim.cpu.eeprom);
    EXPECT_EQ(b.sim.cpu.configWord, a.sim.cpu.configWord);
}

TEST(HexWriter, NeedsAName) {
    ScratchDir dir;
    Session s;
    EXPECT_EQ(s.run("hex"), "   name?\n");
    EXPECT_EQ(s.run("hex missing/out.hex"), "unable to create missing/out.hex\n");
}

TEST(OverwriteConfirmation, OnlyAYesReplacesTheFile) {
    struct Case { const char* answer; bool replaced; };
    // Leading blanks and case don't count, and the first letter decides; an empty answer means no.
    const Case cases[] = {{"y", true}, {"  Y", true}, {"yes", true}, {"n", false}, {"", false}, {" x", false}};
    for (const Case& c : cases) {
        ScratchDir dir;
        Session s;
        writeFile("out.hex", "keep");
        std::string t = s.transcript(std::string("hex out.hex\n") + c.answer);
        EXPECT_EQ(t, std::string(">hex out.hex\nout.hex already exists. Overwrite it (Y/N)? ") + c.answer + "\n>\n")
            << c.answer;
        EXPECT_EQ(readFile("out.hex") == "keep", !c.replaced) << c.answer;
    }
}

TEST(HexWriter, AShortWriteLeavesNoFile) {
    ScratchDir dir;
    Session s;
    std::string out;
    {
        // The whole file takes 6167 bytes, so it can be created but not finished. The limit ends
        // with this block, before the checks.
        FileSizeLimit limit(1000);
        out = s.run("hex out.hex");
    }
    EXPECT_EQ(out, "Cannot write to file\n");
    EXPECT_FALSE(std::filesystem::exists("out.hex"));
}

}  // namespace
}  // namespace kestrel::test

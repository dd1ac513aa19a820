// Reading Intel HEX files: the address map, every check in its order and what a failure keeps.
#include <gtest/gtest.h>

#include <cstring>

#include "files/hex_reader.h"
#include "fixtures/file_fixtures.h"
#include "session.h"

namespace kestrel::test {
namespace {

// Feeds Intel HEX text to the load command and to the parts below it, HexLineReader and
// checkHexRecord, and checks the exact messages and the resulting memory. A load clears program
// memory and symbols, then takes the file line by line: the reader cuts a line, the check
// validates and decodes it, and the loader stores its words. Words stored before an error stay,
// which is why many tests look at memory after a failed load. load copies a fixture to f.hex in
// the current directory, so a test sets up its ScratchDir first.
std::string load(Session& s, const std::string& fixture) {
    copySource("tests/fixtures/hex/" + fixture, "f.hex");
    return s.run("load f.hex");
}

TEST(HexReader, LoadsProgramEepromAndConfigurationWithEitherLineEnd) {
    for (const char* fixture : {"good_crlf.hex", "good_lf.hex"}) {
        ScratchDir dir;
        Session s;
        EXPECT_EQ(load(s, fixture), "") << fixture;
        const Cpu& cpu = s.sim.cpu;
        EXPECT_EQ(cpu.program[0], 0x1683);
        EXPECT_EQ(cpu.program[1], 0x0186);
        EXPECT_EQ(cpu.program[2], 0x1283);
        EXPECT_EQ(cpu.program[3], 0x3FFF);  // 0xFFFF masked to 14 bits
        EXPECT_EQ(cpu.program[8], 0x080C);
        EXPECT_EQ(cpu.program[9], 0x20F6);
        EXPECT_EQ(cpu.program[10], 0x3FFF);
        EXPECT_EQ(cpu.eeprom[0], 0x4B);
        EXPECT_EQ(cpu.eeprom[1], 0x65);
        EXPECT_EQ(cpu.eeprom[2], 0x73);
        EXPECT_EQ(cpu.eeprom[3], 0xFF);
        EXPECT_EQ(cpu.eeprom[16], 0x12);  // word 0x2110, high byte ignored
        EXPECT_EQ(cpu.configWord, 0x3FF1);
        // The new word 0x3FF1 has the WDTE bit clear, so storing it must also switch the watchdog
        // flag, not just the field.
        EXPECT_FALSE(cpu.wdtEnabled);  // configChanged followed the new WDTE bit
    }
}

TEST(HexReader, FailuresPrintTheirMessageAndKeepWhatWasStored) {
    struct Case {
        const char* fixture;
        const char* message;
        int word;          // a program word to check afterwards, -1 for none
        uint16_t value;
    };
    const Case cases[] = {
        // The end-of-file record without its line feed is 11 characters, a short line.
        {"no_last_lf.hex", "Error: corrupt/invalid hex file at line 7.\n", 9, 0x20F6},
        {"bad_checksum.hex", "Error: corrupt/invalid hex file at line 2 (bad checksum).\n", 0, 0x3FFF},
        {"not_hex.hex", "Error: corrupt/invalid hex file at line 2 (not hex).\n", 0, 0x3FFF},
        {"odd_length.hex", "Error: corrupt/invalid hex file at line 2 (bad len).\n", 0, 0x3FFF},
        {"type02.hex", "Error: segment address records not supported.\n", -1, 0},
        {"type03.hex", "Error: segment address records not supported.\n", -1, 0},
        {"type05.hex", "Error: linear address records not supported.\n", -1, 0},
        {"type06.hex", "Error: corrupt/invalid hex file at line 2.\n", -1, 0},
        {"ela_0001.hex", "Error: extended linear address out of range.\n", 0, 0x1683},
        {"odd_count.hex", "Error:  Hex file does not contain WORD data.\n", 0, 0x1683},
        {"odd_address.hex", "Error:  Hex file does not contain WORD data.\n", 0, 0x1683},
        {"program_overflow.hex", "Error:  Hex file too big for memory!\n", 0x3FC, 0x1110},
        {"eeprom_overflow.hex", "Error: EEPROM data out of range!\n", -1, 0},
        {"after_eof.hex", "Error: corrupt/invalid hex file at line 4.\n", 8, 0x3001},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        Session s;
        EXPECT_EQ(load(s, c.fixture), c.message) << c.fixture;
        if (c.word >= 0) {
            EXPECT_EQ(s.sim.cpu.program[c.word], c.value) << c.fixture;
        }
    }
}

// The limit is tested for each word, not for the record as a whole: the record starts at 0x3FC,
// fills the last four words up to 0x3FF and fails at 0x400. Bytes pair low first, so 10 11 becomes
// 0x1110.
TEST(HexReader, StopsAtTheEndOfMemoryAfterStoringTheWordsBeforeIt) {
    ScratchDir dir;
    Session s;
    load(s, "program_overflow.hex");
    const Cpu& cpu = s.sim.cpu;
    EXPECT_EQ(cpu.program[0x3FB], 0x3FFF);
    EXPECT_EQ(cpu.program[0x3FC], 0x1110);
    EXPECT_EQ(cpu.program[0x3FD], 0x1312);
    EXPECT_EQ(cpu.program[0x3FE], 0x1514);
    EXPECT_EQ(cpu.program[0x3FF], 0x1716);

    Session e;
    load(e, "eeprom_overflow.hex");
    // The 64 bytes of EEPROM behave alike: 60 to 63 are filled before the record runs past the
    // end, and 59 stays erased.
    EXPECT_EQ(e.sim.cpu.eeprom[59], 0xFF);
    EXPECT_EQ(e.sim.cpu.eeprom[60], 0xA0);
    EXPECT_EQ(e.sim.cpu.eeprom[63], 0xA3);
}

TEST(HexReader, MasksTheConfigurationWordAndIgnoresIdLocations) {
    ScratchDir dir;
    Session s;
    EXPECT_EQ(load(s, "config_high_bits.hex"), "");
    EXPECT_EQ(s.sim.cpu.configWord, 0x1234);  // 0xD234 without bits 14 and 15
    // The second load runs in the same session on purpose: its file brings no configuration word,
    // so the one from the first load has to survive.
    EXPECT_EQ(load(s, "id_record.hex"), "");
    EXPECT_EQ(s.sim.cpu.program[0], 0x1683);
    EXPECT_EQ(s.sim.cpu.configWord, 0x1234);  // not cleared by a load
}

TEST(HexReader, ClearsProgramMemoryAndSymbolsButKeepsEepromAndConfiguration) {
    ScratchDir dir;
    Session s;
    Cpu& cpu = s.sim.cpu;
    cpu.program[0x200] = 0x0123;
    cpu.eeprom[5] = 0x55;
    cpu.configWord = 0x0007;
    appendSymbol(s.sim.symbols, "old", 3, 1);
    // The data bytes 01 30 form the word 0x3001, low byte first. The checksum brings the byte sum
    // to zero: 02 + 01 + 30 = 33, and 33 + CD = 100. Lower-case digits are accepted.
    writeFile("p.hex", ":020000000130cd\n:00000001ff\n");
    EXPECT_EQ(s.run("load p.hex"), "");
    EXPECT_EQ(cpu.program[0], 0x3001);
    EXPECT_EQ(cpu.program[0x200], 0x3FFF);
    EXPECT_EQ(cpu.eeprom[5], 0x55);
    EXPECT_EQ(cpu.configWord, 0x0007);
    EXPECT_EQ(s.sim.symbols.count, 0);
}

TEST(HexReader, AddressesOutsideTheMapAreTooBig) {
    // Records address bytes, so the word address is half of what is written: 0x4008 / 2 = 0x2004.
    // The checksums are right, which leaves the address, or the length at the configuration word,
    // as the only reason to fail.
    const char* records[] = {
        ":020800000000f6\n",  // word 0x400
        ":024008000000b6\n",  // word 0x2004
        ":04400e0000000000ae\n",  // the configuration word with 4 bytes
        ":0242800000003c\n",  // word 0x2140, past the EEPROM
    };
    for (const char* record : records) {
        ScratchDir dir;
        Session s;
        writeFile("p.hex", record);
        EXPECT_EQ(s.run("load p.hex"), "Error:  Hex file too big for memory!\n") << record;
    }
}

// The record check on its own, as the I2C EEPROM preload uses it.
TEST(HexRecordCheck, ValidatesInItsOrder) {
    struct Case { const char* line; const char* message; bool accepted; };
    // The order of the checks decides which message appears. Colon, minimum length and a type
    // above 5 fail first, without a reason in brackets. The type 10 line has a correct checksum,
    // so only its type can reject it, and the line with count 10 also sums to zero, so only its
    // length can. A type 04 record without data is refused as out of range.
    const Case cases[] = {
        {":0400100001020304E2\n", "", true},
        {":0400100001020304e2\n", "", true},  // either case
        {":00000001FF\n", "", true},
        {":020000040000FA\n", "", true},
        {"\n", "Error: corrupt/invalid hex file at line 3.\n", false},
        {"0400100001020304E2\n", "Error: corrupt/invalid hex file at line 3.\n", false},
        {":0000001FF\n", "Error: corrupt/invalid hex file at line 3.\n", false},  // too short
        {":0400101001020304D2\n", "Error: corrupt/invalid hex file at line 3.\n", false},  // type 10
        {":04001000010203 4E2\n", "Error: corrupt/invalid hex file at line 3 (not hex).\n", false},
        {":0400100001020304E2", "Error: corrupt/invalid hex file at line 3 (bad len).\n", false},
        {":0400100001020304E3\n", "Error: corrupt/invalid hex file at line 3 (bad checksum).\n", false},
        // A byte count beyond the data on the line is never read past the line.
        {":1000100001020304D6\n", "Error: corrupt/invalid hex file at line 3 (bad len).\n", false},
        {":020000040001F9\n", "Error: extended linear address out of range.\n", false},
        {":00000004FC\n", "Error: extended linear address out of range.\n", false},
        {":020000021000EC\n", "Error: segment address records not supported.\n", false},
        {":0400000500000000F7\n", "Error: linear address records not supported.\n", false},
        {":03002100010203D6\n", "", true},  // odd counts and addresses are the caller's business
    };
    for (const Case& c : cases) {
        Session s;
        // Leaves only the output of the check in the transcript, which must be empty for an
        // accepted record.
        s.platform.clearTranscript();
        HexLine line;
        line.length = static_cast<int>(std::strlen(c.line));
        // The extra byte copies the terminating NUL along with the text.
        std::memcpy(line.text, c.line, static_cast<size_t>(line.length) + 1);
        HexRecord record;
        // The 3 is the line number the caller supplies, and it turns up in the messages as given.
        EXPECT_EQ(checkHexRecord(s.sim, line, 3, record), c.accepted) << c.line;
        EXPECT_EQ(s.platform.transcript(), c.message) << c.line;
    }
}

TEST(HexRecordCheck, DecodesTheRecord) {
    Session s;
    HexLine line;
    const char* text = ":0400100001020304E2\n";
    line.length = static_cast<int>(std::strlen(text));
    std::memcpy(line.text, text, static_cast<size_t>(line.length) + 1);
    HexRecord record;
    ASSERT_TRUE(checkHexRecord(s.sim, line, 1, record));
    EXPECT_EQ(record.byteCount, 4);
    // The address stays in bytes as written in the record; turning it into a word address is left
    // to the caller.
    EXPECT_EQ(record.address, 0x0010);
    EXPECT_EQ(record.type, 0);
    EXPECT_EQ(record.data[0], 1);
    EXPECT_EQ(record.data[3], 4);
}

TEST(HexLineReader, TakesLinesAsTheReaderDoes) {
    // Carriage returns are dropped but count toward the 125 characters; 0x1A ends the file.
    std::string long1(130, 'x');
    // The 130 x characters exceed one line and come out as pieces of 125 and 5, the second with
    // the line feed.
    std::string text = "ab\r\n\r\n" + long1 + "\nlast\x1A:after\n";
    // The stream reads straight from text, which therefore has to outlive it. The test closes the
    // stream itself after the last line.
    std::FILE* f = fmemopen(text.data(), text.size(), "rb");
    HexLineReader reader{f};
    HexLine line;
    std::vector<std::string> got;
    while (reader.next(line)) got.emplace_back(line.text, static_cast<size_t>(line.length));
    std::fclose(f);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "ab\n");
    EXPECT_EQ(got[1], "\n");
    EXPECT_EQ(got[2], std::string(125, 'x'));
    EXPECT_EQ(got[3], "xxxxx\n");
    // The 0x1A byte is not part of the line, and what follows it is never delivered.
    EXPECT_EQ(got[4], "last");
    // Both pieces of the cut line count, so numbers in messages can run ahead of the lines in the
    // file.
    EXPECT_EQ(reader.number, 5);
}

TEST(HexReader, ALineIsCutAfter125Characters) {
    ScratchDir dir;
    Session s;
    // 56 data bytes fit in 125 characters; 57 do not, and the rest reads as line 2.
    std::string fits = ":38000000" + std::string(112, '0') + "c8\n";
    writeFile("p.hex", fits);
    EXPECT_EQ(s.run("load p.hex"), "");
    // One byte more makes 126 characters, so the cut takes off just the line feed, and its absence
    // is reported as a bad length.
    std::string tooLong = ":39000000" + std::string(114, '0') + "c7\n";
    writeFile("p.hex", tooLong);
    EXPECT_EQ(s.run("load p.hex"), "Error: corrupt/invalid hex file at line 1 (bad len).\n");
}

}  // namespace
}  // namespace kestrel::test

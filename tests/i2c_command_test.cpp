// The i2c command: its forms and errors, the setting line, the memory dump and its pauses, and the
// preload from an Intel HEX file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/file_fixtures.h"
#include "session.h"

namespace kestrel::test {
namespace {

// Types shell command lines into a Session, compares the printed text character for character, and
// then often looks into sim.i2c for the state behind it. The tests share no simulator: each test,
// and each row of a looped table, builds its own Session, so a device or setting cannot carry
// over. countOf and record serve the dump and preload tests; files are written under plain names
// after a ScratchDir is made.
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// One HEX record line with its checksum.
std::string record(unsigned address, unsigned type, const std::vector<uint8_t>& data) {
    // Nine characters of header, two per data byte, two of checksum, the newline and the
    // terminator: up to 73 data bytes fit.
    char text[160];
    int at = std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    // The checksum runs over single bytes, so the 16-bit address goes in as its high and low
    // halves.
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (uint8_t b : data) {
        at += std::snprintf(text + at, sizeof text - at, "%02X", b);
        sum += b;
    }
    // The checksum makes all bytes of the record add up to 0 modulo 256: address 0x20 with the
    // byte 0x21 sums to 0x42, giving BE and the line ":0100200021BE". The outer mask matters when
    // the low byte of the sum is 0, where 0x100 would otherwise print as three digits.
    std::snprintf(text + at, sizeof text - at, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return text;
}

TEST(I2cCommand, EverySizeAndItsSettingLineAndDumpLength) {
    // A dump row holds 16 bytes, so lines is the capacity divided by 16: 256 bytes for the 2402
    // make 16 rows.
    const struct { const char* typed; const char* shown; int lines; } sizes[] = {
        {"2400", "24xx00", 1},      {"2401", "24xx01", 8},      {"2402", "24xx02", 16},   {"2404", "24xx04", 32},
        {"2408", "24xx08", 64},     {"2416", "24xx16", 128},    {"2432", "24xx32", 256},  {"2464", "24xx64", 512},
        {"24128", "24xx128", 1024}, {"24256", "24xx256", 2048},
    };
    for (const auto& size : sizes) {
        Session s;
        EXPECT_EQ(s.run(std::string("i2c ") + size.typed + " b6 b7"), "");
        const std::string setting = std::string(size.shown) + " SCL:B6 SDA:B7\n";
        EXPECT_EQ(s.run("i2c"), setting);
        std::string dump = s.run("i2c dump");
        EXPECT_EQ(dump.substr(0, setting.size()), setting);
        // The pattern spans a whole row of hex, so it matches at most once per row. Its fourth
        // trailing blank is already the text column, where ff shows as a blank.
        EXPECT_EQ(countOf(dump, "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff    "), size.lines) << size.typed;
        char lastLine[16];
        // The last row starts 16 bytes before the end: 2048 rows give 2047 * 16 = 7ff0. With one
        // row this is 0000, found right after the setting line's newline.
        std::snprintf(lastLine, sizeof lastLine, "\n%04x  ", (size.lines - 1) * 16);
        EXPECT_NE(dump.find(lastLine), std::string::npos) << size.typed;
    }
}

TEST(I2cCommand, AcceptedFormsAndOff) {
    Session s;
    // Blanks or commas separate the parts, the 24 may stand apart from the size, and case and the
    // r of a pin name don't matter; the setting line always prints the short upper-case form. A
    // new setting replaces the old one without an off between, and trailing blanks count as no
    // argument.
    EXPECT_EQ(s.transcript("i2c\ni2c dump\ni2c 24 16 RB6 rb7\ni2c\nI2C 24256,a0,B3\ni2c\ni2c OFF\ni2c\n"
                           "i2c 2401 ra4 a7\ni2c  \t\ni2c off  \ni2c Dump  \n"),
              ">i2c\nno I2C setup\n"
              ">i2c dump\nno I2C setup\n"
              ">i2c 24 16 RB6 rb7\n"
              ">i2c\n24xx16 SCL:B6 SDA:B7\n"
              ">I2C 24256,a0,B3\n"
              ">i2c\n24xx256 SCL:A0 SDA:B3\n"
              ">i2c OFF\n"
              ">i2c\nno I2C setup\n"
              ">i2c 2401 ra4 a7\n"
              ">i2c  \t\n24xx01 SCL:A4 SDA:A7\n"
              ">i2c off  \n"
              ">i2c Dump  \nno I2C setup\n"
              ">\n");
}

// Every failed attempt leaves no device, even where a device was attached before.
TEST(I2cCommand, ErrorsLeaveNoDevice) {
    // The blanks before "syntax?" show how far the line was taken. "i2c 2416 b8" is 11 characters
    // long, so a bad SCL pin gives 11 blanks; where the leading 24 itself fails, the count stops
    // inside it, 4 for "x" and 5 for "25".
    const struct { const char* line; const char* printed; } cases[] = {
        {"i2c 2412 b6 b7", "        syntax?\n"},       // not a power of two
        {"i2c 24512 b6 b7", "         syntax?\n"},     // above 256
        {"i2c 2400 a0 a0", "              syntax?\n"},  // the same pin twice
        {"i2c 2416 rb7 b7", "               syntax?\n"},
        {"i2c 25 b6 b7", "     syntax?\n"},
        {"i2c 2 16 b6 b7", "     syntax?\n"},
        {"i2c 24", "      syntax?\n"},
        {"i2c 24c16 b6 b7", "         syntax?\n"},
        {"i2c x", "    syntax?\n"},
        {"i2c 2416 b8 b7", "           syntax?\n"},   // no such bit
        {"i2c 2416 a5 b7", "           syntax?\n"},   // port A has no bit 5
        {"i2c 2416 c6 b7", "           syntax?\n"},   // no such port
        {"i2c 2416 b6 zz", "              syntax?\n"},
        {"i2c 2416 b6", "           syntax?\n"},      // no SDA
    };
    for (const auto& c : cases) {
        Session s;
        EXPECT_EQ(s.run("i2c 2402 b0 b1"), "");
        EXPECT_EQ(s.run(c.line), c.printed) << c.line;
        EXPECT_EQ(s.run("i2c"), "no I2C setup\n") << c.line;
        EXPECT_FALSE(s.sim.i2c.configured());
    }
}

TEST(I2cCommand, WithoutItsStoreEveryFormSaysSo) {
    Session s;
    s.sim.i2c.store.reset();
    // The missing store is reported ahead of any parsing: "i2c 2412" would otherwise be a syntax
    // error and "i2c off" would print nothing.
    for (const char* line : {"i2c", "i2c dump", "i2c off", "i2c 2416 b6 b7", "i2c 2412"})
        EXPECT_EQ(s.run(line), "no memory for I2C storage\n") << line;
    EXPECT_FALSE(s.sim.i2c.configured());
}

TEST(I2cCommand, DumpShowsBytesAsHexAndText) {
    Session s;
    s.run("i2c 2401 b6 b7");
    auto& store = *s.sim.i2c.store;
    // Sixteen characters fill one row exactly; the loop leaves out the terminator. The last two
    // are the edge of the printable range: 7e shows as "~", 7f as a blank.
    const char text[] = "Hello, 24xx01!~\x7f";
    for (int i = 0; i < 16; ++i) store[0x10 + i] = static_cast<uint8_t>(text[i]);
    store[0x7F] = 0x00;
    // A real space and the 00 at the row's other end both look blank in the text column, so only
    // the hex tells them apart.
    store[0x70] = 0x20;
    std::string ff = "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff                   \n";
    EXPECT_EQ(s.run("i2c dump"),
              "24xx01 SCL:B6 SDA:B7\n"
              "0000  " + ff +
              "0010  48 65 6c 6c 6f 2c 20 32 34 78 78 30 31 21 7e 7f   Hello, 24xx01!~ \n"
              "0020  " + ff + "0030  " + ff + "0040  " + ff + "0050  " + ff + "0060  " + ff +
              "0070  20 ff ff ff ff ff ff ff ff ff ff ff ff ff ff 00                   \n");
}

// The contents stay through a reset and the setting line, and a new setting fills them anew.
TEST(I2cCommand, ContentsStayUntilTheNextSetting) {
    Session s;
    s.run("i2c 2400 b6 b7");
    (*s.sim.i2c.store)[3] = 0x41;
    s.run("reset");
    s.run("i2c");
    EXPECT_EQ(s.run("i2c dump"), "24xx00 SCL:B6 SDA:B7\n0000  ff ff ff 41 ff ff ff ff ff ff ff ff ff ff ff ff      A            \n");
    s.run("i2c 2400 b6 b7");
    EXPECT_EQ((*s.sim.i2c.store)[3], 0xFF);
}

TEST(I2cCommand, DumpPausesEvery23LinesWithoutALog) {
    Session s;
    s.run("i2c 2416 b6 b7");
    // The first key continues the dump and the second ends it, so two of the 128 rows' pages
    // appear: 46 rows, the last at 45 * 16 = 02d0.
    s.platform.queueKey('x');
    s.platform.queueKey(key::Esc);
    std::string dump = s.run("i2c dump");
    const std::string prompt = "Press any key to continue, Esc to quit...\n";
    EXPECT_EQ(countOf(dump, prompt), 2);
    EXPECT_EQ(countOf(dump, "ff\x20\x20"), 46);
    // A row is 73 characters: 4 of address, 2 blanks, 47 of hex, 3 blanks, 16 of text and the
    // newline.
    EXPECT_EQ(dump.substr(dump.size() - prompt.size() - 73), "02d0  ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff                   \n" + prompt);
    size_t firstPause = dump.find(prompt);
    // The first pause follows row 0160, the 23rd row of data, so the setting line is not counted
    // in the page.
    EXPECT_EQ(dump.substr(firstPause - 73, 6), "0160  ");
}

// With a log there is no pause; an Esc that already waits ends the dump.
TEST(I2cCommand, DumpWithALogDoesNotPause) {
    ScratchDir dir;
    Session s;
    s.run("i2c 2416 b6 b7");
    s.run("output log.txt");
    std::string dump = s.run("i2c dump");
    EXPECT_EQ(countOf(dump, "Press any key"), 0);
    EXPECT_EQ(countOf(dump, "ff\x20\x20"), 128);
    // The waiting key is noticed only after a row has been printed, hence one row and not none.
    s.platform.queueKey(key::Esc);
    dump = s.run("i2c dump");
    EXPECT_EQ(countOf(dump, "ff\x20\x20"), 1);
    s.run("output");
    // Row 07f0 can only come from the first dump, since the second ended after its first row.
    EXPECT_NE(readFile("log.txt").find("07f0  ff"), std::string::npos);
}

TEST(I2cCommand, PreloadFromAHexFile) {
    ScratchDir dir;
    // Byte addresses as they stand; the end-of-file record does not end the reading; bytes past the
    // end of the memory are dropped; odd counts and addresses are fine for bytes.
    writeFile("data.hex", record(0, 4, {0, 0}) + record(0x10, 0, {'A', 'B', 'C'}) + record(0x7FE, 0, {1, 2, 3, 4}) +
                              record(0, 1, {}) + record(0x0005, 0, {0x55}) + record(0xFFF8, 0, std::vector<uint8_t>(16, 7)));
    Session s;
    EXPECT_EQ(s.run("i2c 2416 b6 b7 data.hex"), "");
    const auto& store = *s.sim.i2c.store;
    EXPECT_EQ(store[0], 0xFF);
    EXPECT_EQ(store[1], 0xFF);
    EXPECT_EQ(store[5], 0x55);
    EXPECT_EQ(std::string(store.begin() + 0x10, store.begin() + 0x13), "ABC");
    EXPECT_EQ(store[0x7FE], 1);
    EXPECT_EQ(store[0x7FF], 2);
    std::string dump = s.run("i2c dump");
    EXPECT_NE(dump.find("\n0010  41 42 43 ff "), std::string::npos);
    EXPECT_NE(dump.find("\n07f0  ff ff ff ff ff ff ff ff ff ff ff ff ff ff 01 02                   \n"), std::string::npos);
}

// The record check's messages; the first bad line ends the preload and what came before stays.
TEST(I2cCommand, PreloadStopsAtTheFirstBadLine) {
    const struct { std::string bad; const char* printed; } cases[] = {
        {":0100000012EE\n", "Error: corrupt/invalid hex file at line 2 (bad checksum).\n"},
        {":01000000zzEE\n", "Error: corrupt/invalid hex file at line 2 (not hex).\n"},
        {"\n", "Error: corrupt/invalid hex file at line 2.\n"},
        {record(0, 4, {0, 1}), "Error: extended linear address out of range.\n"},
        {record(0, 2, {0, 0}), "Error: segment address records not supported.\n"},
        {record(0, 5, {0, 0, 0, 0}), "Error: linear address records not supported.\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        writeFile("bad.hex", record(0x20, 0, {0x21}) + c.bad + record(0x30, 0, {0x31}));
        Session s;
        EXPECT_EQ(s.run("i2c 2402 a0 a1 bad.hex"), c.printed);
        EXPECT_EQ((*s.sim.i2c.store)[0x20], 0x21);
        EXPECT_EQ((*s.sim.i2c.store)[0x30], 0xFF);
        // Unlike a syntax error, a failed preload leaves the new device attached.
        EXPECT_EQ(s.run("i2c"), "24xx02 SCL:A0 SDA:A1\n");
    }
}

TEST(I2cCommand, PreloadFileNotFoundKeepsTheDevice) {
    ScratchDir dir;
    std::filesystem::create_directory("folder");
    Session s;
    EXPECT_EQ(s.run("i2c 2416 b6 b7 nothere.hex"), "nothere.hex not found\n");
    // The path exists but is a directory, which gets its own message; neither failure undoes the
    // setting.
    EXPECT_EQ(s.run("i2c 2416 b6 b7 folder"), "folder not found (Is a directory)\n");
    EXPECT_EQ(s.run("i2c"), "24xx16 SCL:B6 SDA:B7\n");
}

}  // namespace
}  // namespace kestrel::test

// COD files: the real ones gpasm writes for the examples, and small ones built here to show each
// rule of the directory, the memory map, the code blocks and the symbol table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/cod_reader.h"
#include "fixtures/file_fixtures.h"
#include "inspect/expression.h"
#include "inspect/line_map.h"
#include "inspect/symbols.h"
#include "session.h"

namespace kestrel::test {
namespace {

// A COD file of 512-byte blocks: 0 directory, 1 memory map, 2 and 3 code for byte addresses
// 0x0000-0x03FF, 4 the configuration block (0x4000-0x41FF), 5 EEPROM (0x4200-0x43FF), 6 and up
// the short symbol table.
struct CodBuilder {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(7 * 512, 0);
    int mapEntries = 0;
    int symbols = 0;

    CodBuilder() {
        index(0, 2);
        index(1, 3);
        index(0x4000 / 512, 4);
        index(0x4200 / 512, 5);
        put16(443, 1);
        put16(445, 1);
        put16(426, 6);
        put16(428, 6);
    }
    void put16(size_t at, uint16_t v) {
        if (at + 2 > bytes.size()) bytes.resize((at / 512 + 1) * 512, 0);
        bytes[at] = static_cast<uint8_t>(v & 0xFF);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void index(int k, uint16_t block) { put16(2 * static_cast<size_t>(k), block); }
    // Places data at byte address first on and enters the range in the memory map.
    void code(uint16_t first, const std::vector<uint8_t>& data) {
        for (size_t i = 0; i < data.size(); ++i) {
            int a = first + static_cast<int>(i);
            uint16_t block = static_cast<uint16_t>(bytes[2 * (a / 512)] | bytes[2 * (a / 512) + 1] << 8);
            bytes[block * 512 + a % 512] = data[i];
        }
        range(first, static_cast<uint16_t>(first + data.size() - 1));
    }
    void range(uint16_t first, uint16_t last) {
        put16(512 + 4 * static_cast<size_t>(mapEntries), first);
        put16(512 + 4 * static_cast<size_t>(mapEntries) + 2, last);
        ++mapEntries;
    }
    void symbol(const std::string& name, uint8_t type, uint16_t value, int length = -1) {
        size_t at = 6 * 512 + 16 * static_cast<size_t>(symbols++);
        if (at + 16 > bytes.size()) bytes.resize(bytes.size() + 512, 0);
        bytes[at] = static_cast<uint8_t>(length < 0 ? name.size() : static_cast<size_t>(length));
        std::memcpy(&bytes[at + 1], name.data(), std::min<size_t>(name.size(), 12));
        bytes[at + 13] = type;
        put16(at + 14, value);
    }
    std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

std::vector<uint8_t> words(std::initializer_list<uint16_t> list) {
    std::vector<uint8_t> b;
    for (uint16_t w : list) {
        b.push_back(static_cast<uint8_t>(w & 0xFF));
        b.push_back(static_cast<uint8_t>(w >> 8));
    }
    return b;
}

std::string load(Session& s, const CodBuilder& cod) {
    writeFile("t.cod", cod.text());
    return s.run("load t.cod");
}

std::vector<std::pair<std::string, uint16_t>> symbolsOf(const Simulator& sim) {
    std::vector<std::pair<std::string, uint16_t>> list;
    for (int i = 0; i < sim.symbols.count; ++i) {
        const Symbol& sym = (*sim.symbols.store)[i];
        list.emplace_back(std::string(sym.name, strnlen(sym.name, sizeof sym.name)), sym.value);
    }
    return list;
}

TEST(CodReader, ExamplesLoadLikeTheirHexFiles) {
    for (const char* example : {"blink", "tmr0_counter", "eeprom_writer", "lookup_table", "checksum"}) {
        ScratchDir dir;
        copySource(std::string("examples/") + example + ".hex", "e.hex");
        copySource(std::string("examples/") + example + ".cod", "e.cod");
        Session hex;
        Session cod;
        EXPECT_EQ(hex.run("load e.hex"), "") << example;
        EXPECT_EQ(cod.run("load e.cod"), "") << example;
        EXPECT_EQ(cod.sim.cpu.program, hex.sim.cpu.program) << example;
        EXPECT_EQ(cod.sim.cpu.eeprom, hex.sim.cpu.eeprom) << example;
        EXPECT_EQ(cod.sim.cpu.configWord, hex.sim.cpu.configWord) << example;
        EXPECT_NE(hex.sim.cpu.program[0], 0x3FFF) << example;
    }
}

TEST(CodReader, ExampleLabelsAndConstantsReachTheSymbolTable) {
    ScratchDir dir;
    copySource("examples/lookup_table.cod", "e.cod");
    Session s;
    EXPECT_EQ(s.run("load e.cod"), "");
    // Labels (type 0x2E) and constants (0x2F: equ and the processor header's names), in file order.
    std::vector<std::pair<std::string, uint16_t>> found;
    for (const auto& entry : symbolsOf(s.sim))
        for (const char* name : {"again", "greeting", "square", "start", "table", "TABLE_SIZE", "index", "result",
                                 "STATUS", "EEDATA", "RP0"})
            if (entry.first == name) found.push_back(entry);
    const std::vector<std::pair<std::string, uint16_t>> expected = {
        {"EEDATA", 0x08}, {"RP0", 0x05}, {"STATUS", 0x03}, {"TABLE_SIZE", 0x10}, {"again", 0x004},
        {"greeting", 0x2100}, {"index", 0x0C}, {"result", 0x0D}, {"square", 0x0F6}, {"start", 0x000},
        {"table", 0x0FE}};
    EXPECT_EQ(found, expected);
    EXPECT_EQ(s.sim.symbols.count, 43);
    EXPECT_EQ(s.sim.cpu.program[0x0FE], 0x3400);  // retlw 0x00 at table
    EXPECT_EQ(s.sim.cpu.eeprom[0], 'K');
    EXPECT_EQ(s.sim.cpu.configWord, 0x3FF1);
}

// Every symbol of every example is known to calc; the labels, and only they, name lines in the
// listing.
TEST(CodReader, ExampleSymbolsReachCalcAndLabelsTheListing) {
    const struct { const char* example; std::vector<std::string> labels; } examples[] = {
        {"blink", {"delay", "inner", "loop", "outer", "start"}},
        {"tmr0_counter", {"isr", "main", "show"}},
        {"eeprom_writer", {"done", "next", "wait"}},
        {"lookup_table", {"again", "greeting", "square", "start", "table"}},
    };
    for (const auto& e : examples) {
        ScratchDir dir;
        copySource(std::string("examples/") + e.example + ".cod", "e.cod");
        Session s;
        ASSERT_EQ(s.run("load e.cod"), "") << e.example;
        std::vector<std::string> labels;
        const auto symbols = symbolsOf(s.sim);
        for (size_t r = 0; r < symbols.size(); ++r) {
            const auto& [name, value] = symbols[r];
            char text[32];
            std::snprintf(text, sizeof text, "%04X\n", value);
            // Names cut to the record's 14 characters are not found whole; C is the number c.
            if (name.size() < 14 && name != "C") {
                EXPECT_EQ(s.run("calc " + name), text) << e.example << " " << name;
            }
            if (s.sim.symbols.constant[r]) continue;
            labels.push_back(name);
            if (value >= programWords) continue;
            std::string line = s.run("u " + name + " L1");
            std::snprintf(text, sizeof text, "%04x %-13s", value, name.c_str());
            EXPECT_EQ(line.substr(0, 18), text) << e.example << " " << line;
        }
        EXPECT_EQ(labels, e.labels) << e.example;
    }
}

// The constants of tmr0_counter as a user reaches them: register names in commands, and no
// constant taking the place of a label in the listing.
TEST(CodReader, ConstantsServeCommandsButNameNoAddress) {
    ScratchDir dir;
    copySource("examples/tmr0_counter.cod", "t.cod");
    Session s;
    ASSERT_EQ(s.run("load t.cod"), "");
    EXPECT_EQ(s.run("calc ticks"), "000C\n");
    EXPECT_EQ(s.run("calc INTCON"), "000B\n");
    s.sim.cpu.regs[0x0C] = 0x2A;
    EXPECT_EQ(s.run("r ticks"), "2a\n");
    EXPECT_EQ(s.run("regb ticks"), "Reg breakpoints ON\nRW 00c                    \n");
    // The header's carry bit C does not hide the number c; constants are not abbreviated.
    EXPECT_EQ(s.run("calc c"), "000C\n");
    EXPECT_EQ(s.run("calc ee"), "00EE\n");
    EXPECT_EQ(s.run("calc tic"), "        number?\n        number?\n");
    EXPECT_EQ(s.run("calc sh"), "0017\n");  // the label show
    // Address 0 equals C, INDF and RD, address 4 equals FSR and EEIF: only labels name lines.
    EXPECT_EQ(s.run("u 0 L1"), "0000              280e  GOTO    00e\n");
    EXPECT_EQ(s.run("u 4 L1"), "0004 isr          008d  MOVWF   0d\n");
}

// Every name the long symbol table of the three-file program holds, at its full length, as calc
// finds it; the cblock names are register names, and only labels name lines of the listing.
TEST(CodReader, TakesEveryLongSymbolWholeWithItsKind) {
    ScratchDir dir;
    copySource("tests/fixtures/cod/source/main.cod", "main.cod");
    Session s;
    ASSERT_EQ(s.run("load main.cod"), "");
    const struct {
        const char* name;
        uint16_t value;
        SymbolKind kind;
    } symbols[] = {
        {"C", 0x0, SymbolKind::Constant},
        {"F", 0x1, SymbolKind::Constant},
        {"INDF", 0x0, SymbolKind::Constant},
        {"PORTB", 0x6, SymbolKind::Constant},
        {"RP0", 0x5, SymbolKind::Constant},
        {"STATUS", 0x3, SymbolKind::Constant},
        {"TRISB", 0x86, SymbolKind::Constant},
        {"W", 0x0, SymbolKind::Constant},
        {"Z", 0x2, SymbolKind::Constant},
        {"__16F84A", 0x1, SymbolKind::Constant},
        {"__CODE_END", 0x3ff, SymbolKind::Constant},
        {"__CODE_START", 0x0, SymbolKind::Constant},
        {"__COMMON_RAM_END", 0x4f, SymbolKind::Constant},
        {"__COMMON_RAM_START", 0xc, SymbolKind::Constant},
        {"__EEPROM_END", 0x213f, SymbolKind::Constant},
        {"__EEPROM_START", 0x2100, SymbolKind::Constant},
        {"__VECTOR_INT", 0x4, SymbolKind::Constant},
        {"__VECTOR_RESET", 0x0, SymbolKind::Constant},
        {"acc", 0xd, SymbolKind::Register},
        {"count", 0xc, SymbolKind::Register},
        {"main_loop_with_a_long_label", 0x2, SymbolKind::Label},
        {"start", 0x0, SymbolKind::Label},
        {"sub_add_to_accumulator", 0xa, SymbolKind::Label},
        {"uart_send_loop2", 0xc, SymbolKind::Label},
        {"uart_send_loop_counter", 0xe, SymbolKind::Register},
    };
    ASSERT_EQ(s.sim.symbols.count, std::size(symbols));
    for (int r = 0; r < s.sim.symbols.count; ++r) {
        const auto& expected = symbols[r];
        EXPECT_EQ(symbolName(s.sim.symbols, r), expected.name);
        EXPECT_EQ((*s.sim.symbols.store)[r].value, expected.value) << expected.name;
        EXPECT_EQ(symbolKind(s.sim.symbols, r), expected.kind) << expected.name;
        // One-letter constants and a few names spelled in hex digits are numbers first.
        uint16_t shown = expected.value;
        if (expected.kind == SymbolKind::Constant && isNumberText(expected.name))
            shown = static_cast<uint16_t>(std::stoul(expected.name, nullptr, 16));
        char text[16];
        std::snprintf(text, sizeof text, "%04X\n", shown);
        EXPECT_EQ(s.run(std::string("calc ") + expected.name), text) << expected.name;
    }
    EXPECT_EQ(s.run("calc 0acc"), "0ACC\n");
    EXPECT_EQ(s.run("u 0 L4"),
              "0000 start        3003  MOVLW   03\n"
              "0001              008c  MOVWF   count\n"
              "0002 main_loop_wit1406  BSF     PORTB,0\n"
              "0003              1006  BCF     PORTB,0\n");
    EXPECT_EQ(s.run("u c L1"), "000c uart_send_loo0008  RETURN\n");
}

// A table that cannot be read is named; the code, and what the other tables give, still load.
TEST(CodReader, DamagedTablesAreNamedAndTheRestLoads) {
    ScratchDir dir;
    copySource("tests/fixtures/cod/source/main.hex", "main.hex");
    Session hex;
    ASSERT_EQ(hex.run("load main.hex"), "");
    const std::string good = sourceFile("tests/fixtures/cod/source/main.cod");
    const struct {
        const char* file;
        int field;  // the directory's first block of the table, pointed past the end of the file
        const char* message;
        bool symbols, lines;
    } cases[] = {
        {"damaged_lines.cod", 0, "cannot read the line table of the .COD file.\n", true, false},
        {"names.cod", 430, "cannot read the file name table of the .COD file.\n", true, false},
        {"lines.cod", 434, "cannot read the line table of the .COD file.\n", true, false},
        {"symbols.cod", 462, "cannot read the long symbol table of the .COD file.\n", false, true},
    };
    for (const auto& c : cases) {
        if (c.field == 0) {
            copySource(std::string("tests/fixtures/cod/source/") + c.file, c.file);
        } else {
            std::string bytes = good;
            bytes[c.field] = bytes[c.field + 2] = 40;
            writeFile(c.file, bytes);
        }
        Session s;
        EXPECT_EQ(s.run(std::string("load ") + c.file), c.message) << c.file;
        EXPECT_EQ(s.sim.cpu.program, hex.sim.cpu.program) << c.file;
        EXPECT_EQ(s.sim.cpu.configWord, 0x3FF1) << c.file;
        EXPECT_EQ(s.run("calc acc"), c.symbols ? "000D\n" : "0ACC\n") << c.file;
        EXPECT_EQ(hasSourceLines(s.sim.lineMap), c.lines) << c.file;
    }
}

TEST(CodReader, ReadsTheShortSymbolTable) {
    ScratchDir dir;
    copySource("tests/fixtures/cod/short_symbols.cod", "s.cod");
    Session s;
    EXPECT_EQ(s.run("load s.cod"), "");
    const std::vector<std::pair<std::string, uint16_t>> expected = {{"start", 0}, {"loop", 2}};
    EXPECT_EQ(symbolsOf(s.sim), expected);
    EXPECT_EQ(s.sim.cpu.program[2], 0x2804);
    EXPECT_EQ(s.sim.cpu.configWord, 0x3FF2);
}

TEST(CodReader, LoadsRangesChunkByChunkIntoTheirDestinations) {
    ScratchDir dir;
    CodBuilder cod;
    std::vector<uint8_t> crossing;
    for (int i = 0; i < 0x20; ++i) crossing.push_back(static_cast<uint8_t>(0x80 + i));
    cod.code(0x01F0, crossing);  // crosses from code block 2 into block 3
    cod.range(0, 0);             // describes nothing
    cod.code(0x0000, words({0xFFFF, 0x1234}));
    cod.code(0x400E, words({0x3FF2}));
    cod.code(0x4220, words({0xAB11, 0xCD22}));  // word 0x2110: EEPROM bytes 16 and 17
    cod.code(0x4000, words({1, 2, 3, 4}));      // ID locations, skipped
    Session s;
    s.sim.cpu.program[0x300] = 0x0001;
    EXPECT_EQ(load(s, cod), "");
    const Cpu& cpu = s.sim.cpu;
    EXPECT_EQ(cpu.program[0], 0xFFFF);  // COD words are not masked
    EXPECT_EQ(cpu.program[1], 0x1234);
    EXPECT_EQ(cpu.program[0xF8], 0x8180);
    EXPECT_EQ(cpu.program[0xFF], 0x8F8E);
    EXPECT_EQ(cpu.program[0x100], 0x9190);
    EXPECT_EQ(cpu.program[0x107], 0x9F9E);
    EXPECT_EQ(cpu.program[0x108], 0x3FFF);
    EXPECT_EQ(cpu.program[0x300], 0x3FFF);
    EXPECT_EQ(cpu.configWord, 0x3FF2);
    EXPECT_EQ(cpu.eeprom[15], 0xFF);
    EXPECT_EQ(cpu.eeprom[16], 0x11);
    EXPECT_EQ(cpu.eeprom[17], 0x22);
    EXPECT_EQ(cpu.eeprom[18], 0xFF);
}

TEST(CodReader, MapFailuresStopWhereTheyHappen) {
    struct Case {
        uint16_t first, last;
        const char* message;
    };
    const Case cases[] = {
        {0x07F0, 0x080F, "invalid memory map.\n"},      // reaches past word 0x3FF
        {0x4008, 0x4009, "invalid memory map.\n"},      // word 0x2004
        {0x400E, 0x4011, "invalid memory map.\n"},      // configuration word with 4 bytes
        {0x4270, 0x428F, "invalid memory map.\n"},      // past the last EEPROM byte
        {0x0600, 0x060F, "  invalid sector map.not a .COD file?\n"},  // no code block for 0x0600
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        CodBuilder cod;
        cod.code(0x0000, words({0x0111}));
        // Every range has its code blocks but the last case's.
        cod.index(c.first / 512, 3);
        cod.index(c.last / 512, 3);
        if (c.first == 0x0600) cod.index(3, 0);
        cod.range(c.first, c.last);
        cod.code(0x0010, words({0x0222}));
        cod.symbol("late", 0x2E, 1);
        Session s;
        EXPECT_EQ(load(s, cod), c.message) << std::hex << c.first;
        EXPECT_EQ(s.sim.cpu.program[0], 0x0111);  // loaded before the failure
        EXPECT_EQ(s.sim.cpu.program[8], 0x3FFF);  // the range after it is not
        EXPECT_EQ(s.sim.symbols.count, 0);
    }
}

TEST(CodReader, ShortFilesChangeNothingOrReportTheReadError) {
    ScratchDir dir;
    // The first memory map block is short: nothing is cleared.
    Session s;
    appendSymbol(s.sim.symbols, "kept", 4, 1);
    s.sim.cpu.program[5] = 0x0005;
    CodBuilder cod;
    cod.code(0x0000, words({0x0111}));
    writeFile("short.cod", cod.text().substr(0, 700));
    EXPECT_EQ(s.run("load short.cod"), "not a .COD file?\n");
    EXPECT_EQ(s.sim.cpu.program[5], 0x0005);
    EXPECT_EQ(s.sim.symbols.count, 1);

    // A code block past the end of the file.
    CodBuilder far;
    far.code(0x0000, words({0x0111}));
    far.index(0, 40);
    EXPECT_EQ(load(s, far), "read error on .COD file.\n");

    // A symbol block past the end of the file.
    CodBuilder symbols;
    symbols.put16(428, 7);
    for (int i = 0; i < 32; ++i) symbols.symbol("s", 0x2E, 0);
    EXPECT_EQ(load(s, symbols), "read error on .COD file.\n");

    // A second memory map block that is not there.
    CodBuilder maps;
    maps.put16(445, 30);
    EXPECT_EQ(load(s, maps), "not a .COD file?\n");

    // Nothing at all to read.
    std::FILE* empty = std::tmpfile();
    s.platform.clearTranscript();
    CodReader(s.sim).load(empty);
    std::fclose(empty);
    EXPECT_EQ(s.platform.transcript(), "not a .COD file?\n");
}

TEST(CodReader, TakesSymbolsOfTheAcceptedTypesUntilANameLengthOfZero) {
    ScratchDir dir;
    CodBuilder cod;
    cod.put16(428, 7);  // a second symbol block follows
    cod.symbol("low", 0x10, 0x0001);
    cod.symbol("skipped", 0x2F, 0x0002);
    cod.symbol("before", 0x0F, 0x0003);
    cod.symbol("high", 0x2E, 0x0004);
    cod.symbol("twelve_chars", 0x20, 0x0005, 20);  // a length beyond the entry's room
    for (int i = cod.symbols; i < 32; ++i) cod.symbol("fill", 0x11, static_cast<uint16_t>(i));
    cod.symbol("", 0x2E, 0);  // ends the table
    cod.symbol("after", 0x2E, 0x0006);
    Session s;
    EXPECT_EQ(load(s, cod), "");
    auto list = symbolsOf(s.sim);
    ASSERT_EQ(list.size(), 3u + 27u);
    EXPECT_EQ(list[0], std::make_pair(std::string("low"), uint16_t{1}));
    EXPECT_EQ(list[1], std::make_pair(std::string("high"), uint16_t{4}));
    EXPECT_EQ(list[2], std::make_pair(std::string("twelve_chars"), uint16_t{5}));
    EXPECT_EQ(list.back(), std::make_pair(std::string("fill"), uint16_t{31}));

    // A HEX load empties the table again.
    writeFile("p.hex", ":00000001ff\n");
    EXPECT_EQ(s.run("load p.hex"), "");
    EXPECT_EQ(s.sim.symbols.count, 0);
}

TEST(CodReader, StopsAt4095Symbols) {
    ScratchDir dir;
    CodBuilder cod;
    const int blocks = 130;
    cod.put16(428, static_cast<uint16_t>(6 + blocks - 1));
    for (int i = 0; i < blocks * 32; ++i) cod.symbol("s", 0x2E, static_cast<uint16_t>(i));
    Session s;
    EXPECT_EQ(load(s, cod), "");
    EXPECT_EQ(s.sim.symbols.count, 4095);
    EXPECT_EQ((*s.sim.symbols.store)[4094].value, 4094);
}

TEST(CodReader, WithoutASymbolStoreLoadsTheCodeOnly) {
    ScratchDir dir;
    CodBuilder cod;
    cod.code(0x0000, words({0x0111}));
    cod.symbol("x", 0x2E, 1);
    Session s;
    s.sim.symbols.store.reset();
    EXPECT_EQ(load(s, cod), "");
    EXPECT_EQ(s.sim.cpu.program[0], 0x0111);
    EXPECT_EQ(s.sim.symbols.count, 0);
}

}  // namespace
}  // namespace kestrel::test

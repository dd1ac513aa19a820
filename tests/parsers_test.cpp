// The shared argument parsers: values, counts, ranges and switches, with their error reports.
#include <gtest/gtest.h>

#include <cstring>

#include "session.h"
#include "shell/parsers.h"

namespace kestrel::test {
namespace {

// Runs a parser on an argument text as if it followed a command word, and keeps what it printed.
struct ParserFixture : ::testing::Test {
    Session s;
    std::string printed;

    // Clearing the transcript just before the call means printed holds only what this one parser
    // wrote. The lambda passes its destinations by reference, so the caller can check afterwards
    // whether a failing parser left them alone.
    template <typename F>
    auto parse(const char* arguments, F parser) {
        s.sim.line.set(arguments);
        s.platform.clearTranscript();
        auto result = parser();
        printed = s.platform.transcript();
        return result;
    }
    std::string rest() const { return s.sim.line.text + s.sim.line.pos; }
};

using OptionalWord = ParserFixture;
// An empty argument succeeds and keeps the old value, so a caller's default survives. Wider values
// are cut to 16 bits: 12345 hex is stored as 2345. The message is indented to the end of the bad
// token: one blank plus zz makes three spaces.
TEST_F(OptionalWord, TakesLow16BitsOrLeavesTheDestination) {
    uint16_t v = 0x1234;
    EXPECT_TRUE(parse("", [&] { return parseOptionalWord(s.sim, v); }));
    EXPECT_EQ(v, 0x1234);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(parse("12345 x", [&] { return parseOptionalWord(s.sim, v); }));
    EXPECT_EQ(v, 0x2345);
    EXPECT_EQ(rest(), " x");
    EXPECT_FALSE(parse(" zz 1", [&] { return parseOptionalWord(s.sim, v); }));
    EXPECT_EQ(printed, "   number?\n");
    EXPECT_EQ(v, 0x2345);
}

using DecimalWord = ParserFixture;
// Unlike the optional word, an empty text is an error here. Large values wrap, 70000 - 65536 =
// 4464, and a token is refused whole even when it begins with valid digits, as 12a does.
TEST_F(DecimalWord, DigitsOnlyModulo65536) {
    struct Case { const char* text; bool ok; uint16_t value; const char* out; };
    const Case cases[] = {
        {"9600", true, 9600, ""},       {"65536", true, 0, ""},     {"70000", true, 4464, ""},
        {"", false, 7, "number?\n"},    {"12a", false, 7, "   number?\n"}, {"-1", false, 7, "  number?\n"},
        {"  1F", false, 7, "    number?\n"}, {"&", false, 7, "number?\n"},
    };
    for (const Case& c : cases) {
        // No successful case yields 7, so finding it after a failure shows the destination was not
        // written.
        uint16_t v = 7;
        EXPECT_EQ(parse(c.text, [&] { return parseDecimalWord(s.sim, v); }), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(printed, c.out) << c.text;
    }
}

using Count64 = ParserFixture;
// Past eight hex digits the last eight characters form the low half: 123456789 becomes 1 and
// 23456789. Shorter tokens are evaluated whole, so 1+1 gives 2. Seventeen digits are refused. A
// leading dot makes the number decimal, accepted up to 2^64 - 1 and refused one above.
TEST_F(Count64, SplitsLongTokensIntoHalves) {
    struct Case { const char* text; bool ok; uint64_t value; };
    const Case cases[] = {
        {"", true, 99},
        {"64", true, 0x64},
        {"FFFFFFFF", true, 0xFFFFFFFFull},
        {"0000000100000000", true, 1ull << 32},
        {"123456789", true, 0x123456789ull},
        {"1+1", true, 2},
        {"10+1", true, 0x11},
        {"1+0000001", false, 99},   // the halves "1" and "+0000001" are evaluated apart
        {"11111111111111111", false, 99},
        {"xyz", false, 99},
        {"1zzzzzzzz", false, 99},
        {"0x12345678", true, 0x12345678ull},
        {"0x100000000", true, 1ull << 32},
        {".100", true, 100},
        {".10000000000", true, 10000000000ull},
        {".18446744073709551615", true, ~0ull},
        {".18446744073709551616", false, 99},
    };
    for (const Case& c : cases) {
        uint64_t v = 99;
        EXPECT_EQ(parse(c.text, [&] { return parseCount64(s.sim, v); }), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        // The failing texts hold no blanks and the message starts right after their last
        // character, so the indentation is the length of the text.
        std::string expected = c.ok ? "" : std::string(std::strlen(c.text), ' ') + "number?\n";
        EXPECT_EQ(printed, expected) << c.text;
    }
}

using BoundedRange = ParserFixture;
// NoToken differs from Error by printing nothing; both leave the outputs at 1 and 2. A comma with
// nothing after it also gives NoToken. A single address fills both ends, and a second one below
// the first is out of range.
TEST_F(BoundedRange, Cases) {
    struct Case { const char* text; RangeResult result; uint16_t first, second; const char* out; };
    const Case cases[] = {
        {"", RangeResult::NoToken, 1, 2, ""},
        {"100", RangeResult::Ok, 0x100, 0x100, ""},
        {"10,1f", RangeResult::Ok, 0x10, 0x1F, ""},
        {"100 ,200", RangeResult::Ok, 0x100, 0x100, ""},  // the comma must follow the token directly
        {"100,80", RangeResult::Error, 1, 2, "      out of range\n"},
        {"100,", RangeResult::NoToken, 1, 2, ""},
        {"100,x", RangeResult::Error, 1, 2, "     number?\n"},
        {"1fff", RangeResult::Ok, 0x1FFF, 0x1FFF, ""},
        {"2000", RangeResult::Error, 1, 2, "    out of range\n"},
        {"10,2000", RangeResult::Error, 1, 2, "       out of range\n"},
        {"~0", RangeResult::Error, 1, 2, "  out of range\n"},
        {"q", RangeResult::Error, 1, 2, " number?\n"},
    };
    for (const Case& c : cases) {
        uint16_t a = 1, b = 2;
        EXPECT_EQ(parse(c.text, [&] { return parseBoundedRange(s.sim, a, b, 0x1FFF); }), c.result) << c.text;
        EXPECT_EQ(a, c.first) << c.text;
        EXPECT_EQ(b, c.second) << c.text;
        EXPECT_EQ(printed, c.out) << c.text;
    }
}

using ProgramRange = ParserFixture;
// An explicit length counts the start, so 100 L10 ends at 10F, while the default is added whole:
// 100 + 14 = 114. Ends computed this way wrap at 2000 hex: 1FF0 L20 reaches 200F and is stored as
// 000F. The L must touch its number.
TEST_F(ProgramRange, Cases) {
    struct Case { const char* text; bool ok; uint16_t start, end; const char* out; };
    const Case cases[] = {
        {"", true, 1, 2, ""},
        {"100", true, 0x100, 0x114, ""},
        {"100 L10", true, 0x100, 0x10F, ""},
        {"100 l1", true, 0x100, 0x100, ""},
        {"100 L 10", false, 1, 2, "     number?\n"},
        {"100 L0", false, 1, 2, "      number?\n"},
        {"100 Lx", false, 1, 2, "      number?\n"},
        {"100 180", true, 0x100, 0x180, ""},
        {"100 80", true, 0x100, 0x80, ""},  // an end below the start is the caller's business
        {"1FF0 L20", true, 0x1FF0, 0x000F, ""},
        {"1FF0", true, 0x1FF0, 0x0004, ""},
        {"2000", false, 1, 2, "    out of range\n"},
        {"~0", false, 1, 2, "  out of range\n"},
        {"100 2000", false, 1, 2, "        out of range\n"},
        {"100 ~0", false, 1, 2, "      out of range\n"},
        {"zz", false, 1, 2, "  address?\n"},
        {"100 zz", false, 1, 2, "      number?\n"},
    };
    for (const Case& c : cases) {
        uint16_t a = 1, b = 2;
        EXPECT_EQ(parse(c.text, [&] { return parseProgramRange(s.sim, a, b, 0x14); }), c.ok) << c.text;
        EXPECT_EQ(a, c.start) << c.text;
        EXPECT_EQ(b, c.end) << c.text;
        EXPECT_EQ(printed, c.out) << c.text;
    }
}

// In second place the L wins over the symbol table, so the rest of the name is read as a number
// and fails. In first place, where no length can stand, the same name gives its value, 180.
TEST_F(ProgramRange, ASymbolBeginningWithLIsReadAsALength) {
    appendSymbol(s.sim.symbols, "LIMIT", 5, 0x180);
    uint16_t a = 0, b = 0;
    EXPECT_FALSE(parse("100 LIMIT", [&] { return parseProgramRange(s.sim, a, b, 0x14); }));
    EXPECT_EQ(printed, "         number?\n");
    EXPECT_TRUE(parse("LIMIT", [&] { return parseProgramRange(s.sim, a, b, 0x14); }));
    EXPECT_EQ(a, 0x180);
}

using MemoryRange = ParserFixture;
// Registers end at FF and EEPROM at 3F, and a second end left out is the first plus one, wrapped
// inside that space: FF gives 00. A given second end may be below the first but not equal to it.
// It is cut to 16 bits before these checks, so 10010 passes as 10 while 10020 fails as 20.
TEST_F(MemoryRange, RegisterAndEepromCases) {
    struct Case { bool eeprom; const char* text; bool singleOnly, required, ok; uint16_t first, second; const char* out; };
    const Case cases[] = {
        {false, "", false, true, false, 1, 2, "address?\n"},
        {false, "", false, false, true, 1, 2, ""},
        {false, "20", true, true, true, 0x20, 0x21, ""},
        {false, "ff", true, true, true, 0xFF, 0x00, ""},
        {false, "100", true, true, false, 1, 2, "   out of range\n"},
        {false, "~0", true, true, false, 1, 2, "  out of range\n"},
        {false, "zz", true, true, false, 1, 2, "  address?\n"},
        {false, "20 2f", false, true, true, 0x20, 0x2F, ""},
        {false, "20 10", false, true, true, 0x20, 0x10, ""},
        {false, "20 20", false, true, false, 1, 2, "     out of range\n"},
        {false, "20 100", false, true, false, 1, 2, "      out of range\n"},
        {false, "20 10020", false, true, false, 1, 2, "        out of range\n"},  // low 16 bits equal the first
        {false, "20 10010", false, true, true, 0x20, 0x10, ""},
        {false, "20", false, true, false, 1, 2, "  out of range\n"},
        {false, "20", false, false, true, 0x20, 0x21, ""},
        {false, "20 zz", false, true, false, 1, 2, "     number?\n"},
        {true, "3f", true, true, true, 0x3F, 0x00, ""},
        {true, "40", true, true, false, 1, 2, "  out of range\n"},
        {true, "10 40", false, true, false, 1, 2, "     out of range\n"},
        {true, "10 3f", false, true, true, 0x10, 0x3F, ""},
    };
    for (const Case& c : cases) {
        uint16_t a = 1, b = 2;
        bool ok = parse(c.text, [&] {
            return c.eeprom ? parseEepromRange(s.sim, a, b, 1, c.singleOnly, c.required)
                            : parseRegisterRange(s.sim, a, b, 1, c.singleOnly, c.required);
        });
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(a, c.first) << c.text;
        EXPECT_EQ(b, c.second) << c.text;
        EXPECT_EQ(printed, c.out) << c.text;
    }
}

using OnOff = ParserFixture;
// Case does not matter, and blanks after an accepted word are consumed too. Any other token, onx
// included, is given back with its leading blanks and without a message, so a caller can still
// read it as another argument.
TEST_F(OnOff, SetsTheSwitchOrGivesTheTokenBack) {
    struct Case { const char* text; bool start, end; const char* rest; };
    const Case cases[] = {
        {"", true, true, ""},       {"on", false, true, ""},  {"OFF", true, false, ""},
        {"oN  5", false, true, "5"}, {"5", true, true, "5"},   {"  onx 1", false, false, "  onx 1"},
    };
    for (const Case& c : cases) {
        bool sw = c.start;
        // parse keeps the lambda's result in a variable, so the lambda has to return something;
        // the 0 is not checked.
        parse(c.text, [&] { parseOnOff(s.sim, sw); return 0; });
        EXPECT_EQ(sw, c.end) << c.text;
        EXPECT_EQ(rest(), c.rest) << c.text;
        EXPECT_EQ(printed, "") << c.text;
    }
}

}  // namespace
}  // namespace kestrel::test

// The breakpoints command with its sticky ranges and regbreakpoints / bregisters with its entries.
#include <gtest/gtest.h>

#include "session.h"

namespace kestrel::test {
namespace {

// The entry must not be longer than width: the subtraction is unsigned, so a longer one would wrap
// to a huge count and the string constructor would throw. The longest entry padded in these tests
// has 23 characters, against a width of 26.
std::string pad(const std::string& entry, size_t width) { return entry + std::string(width - entry.size(), ' '); }

TEST(StickyBreakpoints, ListsRangesFiveToALineUnderTheSwitch) {
    Session s;
    EXPECT_EQ(s.run("b"), "no sticky breakpoints\n");
    // Each range fills a cell of 14 characters, trailing blanks included, whether it is a single
    // address or a pair. Addresses are typed and shown in hex.
    const std::string two = "0010          0020 -> 002f  \n";
    EXPECT_EQ(s.run("b 10 20,2f"), "Sticky breakpoints ON\n" + two);
    EXPECT_EQ(s.run("b"), "Sticky breakpoints ON\n" + two);
    EXPECT_EQ(s.run("b OFF"), "Sticky breakpoints OFF\n" + two);
    EXPECT_FALSE(s.sim.breakpoints.on);
    EXPECT_EQ(s.run("b on"), "Sticky breakpoints ON\n" + two);
    // A new range replaces the whole set and switches it on, even when the word off stands before
    // it. 3ff is still accepted, while 400 is out of range below.
    EXPECT_EQ(s.run("b off 3ff"), "Sticky breakpoints ON\n03ff          \n");

    EXPECT_EQ(s.run("b 1 2 3 4 5 6 7,8"),
              "Sticky breakpoints ON\n"
              "0001          0002          0003          0004          0005          \n"
              "0006          0007 -> 0008  \n");
    // Ten ranges at most; the rest of the line is ignored.
    EXPECT_EQ(s.run("b 1 2 3 4 5 6 7 8 9 a b x"),
              "Sticky breakpoints ON\n"
              "0001          0002          0003          0004          0005          \n"
              "0006          0007          0008          0009          000a          \n");
    // The eleventh range and the x after it are never parsed, otherwise x would bring the number?
    // message that zz gets below.
    EXPECT_EQ(s.sim.breakpoints.count, 10);
}

TEST(StickyBreakpoints, BadRangeEmptiesTheSetAndSwitchesItOff) {
    struct Case { const char* line; const char* output; };
    // The blanks before a message match the length of the typed line, so it appears just past the
    // rejected text. A lone comma gives no message but still clears the set, even after on.
    const Case cases[] = {
        {"b 400", "     out of range\nno sticky breakpoints\n"},
        {"b 30,20", "       out of range\nno sticky breakpoints\n"},
        {"b 10 zz", "       number?\nno sticky breakpoints\n"},
        {"b ,", "no sticky breakpoints\n"},
        {"b on ,", "no sticky breakpoints\n"},
    };
    for (const Case& c : cases) {
        Session s;
        // Starts with one range set and on, so the zero count and the cleared switch must come
        // from the bad line and not from a fresh session.
        s.run("b 10 20");
        EXPECT_EQ(s.run(c.line), c.output) << c.line;
        EXPECT_EQ(s.sim.breakpoints.count, 0) << c.line;
        EXPECT_FALSE(s.sim.breakpoints.on) << c.line;
    }
}

TEST(RegBreakpoints, ListsEntriesThreeToALinePaddedTo26) {
    Session s;
    EXPECT_EQ(s.run("regb"), "no reg breakpoints\n");
    // An entry without a letter watches both reads and writes, and the letters are accepted in
    // either case. Six entries make two full lines.
    const std::string listing = pad("RW 00c", 26) + pad("W  00c = 05", 26) + pad("R  00c & f0 = 30", 26) + "\n" +
                                pad("RW 003 -> 004", 26) + pad("R  010 -> 01f & 0f = 0a", 26) + pad("W  000", 26) +
                                "\n";
    EXPECT_EQ(s.run("regb 0c W0c=05 R0c&f0=30 3,4 r10,1f&0f=0a w0"), "Reg breakpoints ON\n" + listing);
    // The third entry, R0c&f0=30: a single address is stored with last equal to first.
    const RegBreakpoint& masked = s.sim.regBreakpoints.entries[2];
    EXPECT_EQ(masked.first, 0x0C);
    EXPECT_EQ(masked.last, 0x0C);
    EXPECT_EQ(masked.access, 1);
    EXPECT_EQ(masked.valueTest, 1);
    EXPECT_EQ(masked.mask, 0xF0);
    EXPECT_EQ(masked.value, 0x30);
    EXPECT_EQ(s.run("bregisters off"), "Reg breakpoints OFF\n" + listing);
    EXPECT_EQ(s.run("regb ON"), "Reg breakpoints ON\n" + listing);
    EXPECT_EQ(s.run("regb 0ff=ff"), "Reg breakpoints ON\n" + pad("RW 0ff = ff", 26) + "\n");
}

TEST(RegBreakpoints, TwentyEntriesAtMost) {
    Session s;
    std::string line = "regb";
    for (int i = 0; i < 21; ++i) {
        line += ' ';
        line += std::to_string(10 + i);  // read as hex: 0x10 to 0x30
    }
    std::string out = s.run(line);
    EXPECT_EQ(s.sim.regBreakpoints.count, 20);
    // Index 19 is the twentieth entry, made from 10 + 19 = 29 and read as 0x29.
    EXPECT_EQ(s.sim.regBreakpoints.entries[19].first, 0x29);
    EXPECT_EQ(out.find("030"), std::string::npos);
    // The heading, six lines of three entries and one of two.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 8);
}

TEST(RegBreakpoints, MalformedEntryLeavesTheListEmptyAndOff) {
    struct Case { const char* line; const char* output; };
    // In turn: a mask without a value, an address above ff, a reversed range, a mask and a value
    // above ff, and a letter without an address. In "regb 1 zz" the valid first entry is dropped
    // along with the bad one.
    const Case cases[] = {
        {"regb 0c&0f", "          syntax?\nno reg breakpoints\n"},
        {"regb 100", "        syntax?\nno reg breakpoints\n"},
        {"regb 10,0f", "          syntax?\nno reg breakpoints\n"},
        {"regb 0c&100=1", "           syntax?\nno reg breakpoints\n"},
        {"regb 0c=100", "           syntax?\nno reg breakpoints\n"},
        {"regb W", "      syntax?\nno reg breakpoints\n"},
        {"regb 1 zz", "         syntax?\nno reg breakpoints\n"},
        {"regb ,", "      syntax?\nno reg breakpoints\n"},
        {"regb on ,", "         syntax?\nno reg breakpoints\n"},
    };
    for (const Case& c : cases) {
        Session s;
        s.run("regb 0c");
        EXPECT_EQ(s.run(c.line), c.output) << c.line;
        EXPECT_EQ(s.sim.regBreakpoints.count, 0) << c.line;
        EXPECT_FALSE(s.sim.regBreakpoints.on) << c.line;
    }
}

}  // namespace
}  // namespace kestrel::test

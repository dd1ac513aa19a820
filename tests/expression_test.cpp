// The expression evaluator, the symbol table lookups, calc and symbols.
#include <gtest/gtest.h>

#include <cstring>

#include "inspect/expression.h"
#include "inspect/symbols.h"
#include "session.h"

namespace kestrel::test {
namespace {

// The table takes a name with its length, so names longer than an old fourteen-character record
// can be added here. Symbols are labels unless a test says otherwise, and the kind decides how a
// name is looked up.
void addSymbol(Session& s, const char* name, uint16_t value, SymbolKind kind = SymbolKind::Label) {
    appendSymbol(s.sim.symbols, name, static_cast<int>(std::strlen(name)), value, kind);
}

// Numbers are hexadecimal and operators of one level work from left to right: 10-2-1 is 0xD, and
// 2*3%4 is 6%4. The < and > operators rotate 16 bits, so 1<10 turns by sixteen places and gives 1
// again. A second ~ in a row changes nothing: ~~5 is FFFA, like ~5.
TEST(Calc, OperatorsPrecedenceAndGrouping) {
    struct Case { const char* expr; const char* out; };
    // Division is signed on 32 bits, but a group comes back as its four printed digits. So 10/~0
    // divides by -1 and gives FFF0, while 10000/(0-1) divides by FFFF and gives 1. The same
    // replacement makes (1)2 read as 00012. Long numbers keep their low digits, and a blank ends
    // the expression, so "1 + 2" is 1.
    const Case cases[] = {
        {"1+2*3", "0007\n"},      {"8-2+1", "0007\n"},     {"8/2*2", "0008\n"},   {"10-2-1", "000D\n"},
        {"2*3%4", "0002\n"},      {"1<4>2", "0004\n"},     {"8-~1+2", "000C\n"}, {"1+2*3-4/2", "0005\n"},
        {"10/3", "0005\n"},       {"10%3", "0001\n"},      {"0-7%3", "FFFF\n"},   {"0-7/2", "FFFD\n"},
        {"~0", "FFFF\n"},         {"1+~1", "FFFF\n"},      {"~~5", "FFFA\n"},     {"0-1", "FFFF\n"},
        {"8001<1", "0003\n"},     {"1>1", "8000\n"},       {"1<10", "0001\n"},    {"1<F", "8000\n"},
        {"F0^FF", "000F\n"},      {"F0|F", "00FF\n"},      {"1|2^3", "0000\n"},
        {"(FFFF+1)*2", "0000\n"}, {"(1+2)*3", "0009\n"},   {"((2))", "0002\n"},   {"(1)2", "0012\n"},
        {"FFFF*FFFF", "0001\n"},  {"123456789", "6789\n"}, {"abcd", "ABCD\n"},    {"1 + 2", "0001\n"},
        {"(0-1)", "FFFF\n"},     {"10/~0", "FFF0\n"},    {"~7%3", "FFFE\n"},   {"~7/3", "FFFE\n"},  {"10000/(0-1)", "0001\n"},
        // The one signed quotient that overflows wraps instead of trapping.
        {"80000000/~0", "0000\n"}, {"80000000%~0", "0000\n"},
    };
    for (const Case& c : cases) {
        Session s;
        EXPECT_EQ(s.run(std::string("calc ") + c.expr), c.out) << c.expr;
    }
}

// The command line stops at &, so calc gets F0 alone. A direct call to parseValue sees the whole
// text and reaches the operator.
TEST(Calc, AmpersandEndsTheTokenSoAndIsReachedThroughParseValue) {
    Session s;
    EXPECT_EQ(s.run("calc F0&3C"), "00F0\n");
    uint32_t v = 0;
    ASSERT_TRUE(parseValue(s.sim, "F0&3C", v));
    EXPECT_EQ(v, 0x30u);
    ASSERT_TRUE(parseValue(s.sim, "1|6&3^4", v));  // (1 | (6 & 3)) ^ 4: ^ binds loosest
    // 6&3 is 2, 1|2 is 3 and 3^4 is 7.
    EXPECT_EQ(v, 0x7u);
}

TEST(Calc, RotationKeepsOverflowAboveBit15) {
    // A rotation of the low 16 bits whose overflow stays in the upper half: visible through >.
    Session s;
    EXPECT_EQ(s.run("calc (8001<1)>10"), "0003\n");
    uint32_t v = 0;
    char text[] = "8001<1";
    ASSERT_TRUE(parseValue(s.sim, text, v));
    // 8001 shifted left is 10002, and the bit that left the low half also enters at the bottom,
    // giving 10003. calc prints the low four digits, so the upper half shows up only in the value
    // returned here.
    EXPECT_EQ(v, 0x10003u);
    char right[] = "1>1";
    ASSERT_TRUE(parseValue(s.sim, right, v));
    EXPECT_EQ(v, 0x8000u);
}

// The prefix belongs to one number, not to the whole expression: .10+0x10 is 10 plus 16, or 1A. A
// group after 0x works because its digits take its place, leaving 0x0010.
TEST(Calc, HexAfter0xAndDecimalAfterAPoint) {
    struct Case { const char* expr; const char* out; };
    const Case cases[] = {
        {"0x1F", "001F\n"}, {"0X1f", "001F\n"}, {".31", "001F\n"},        {".65535", "FFFF\n"},
        {".10+0x10", "001A\n"}, {"(.100)", "0064\n"}, {"0x(10)", "0010\n"}, {"1f", "001F\n"},
    };
    for (const Case& c : cases) {
        Session s;
        EXPECT_EQ(s.run(std::string("calc ") + c.expr), c.out) << c.expr;
    }
}

// There is no unary plus or minus, so -1 has to be written as 0-1. Brackets must match in kind as
// well as in number, a zero divisor is refused before dividing, and 0x or a point needs digits of
// the right base after it. A point before a group fails, unlike 0x before one.
TEST(Calc, FailuresPrintNumberTwice) {
    for (const char* expr : {"7%0", "7/0", "-1", "+1", "1+", "1*", "5~3", "~", "(1", "1)", "(1]", "[3)",
                             "()", "g", "1.5", "(1))", "[[1]", "0x", ".", ".1a", "0xg", "1x5", ".(10)", ".[3]"}) {
        Session s;
        std::string line = std::string("calc ") + expr;
        // The message is indented by the length of the typed line, so it starts below the line's
        // end.
        std::string indent(line.size(), ' ');
        EXPECT_EQ(s.run(line), indent + "number?\n" + indent + "number?\n") << expr;
    }
}

// With no text to evaluate the message comes once, not twice. The trailing blanks still count
// towards the indent: four columns for the first line, seven for the second.
TEST(Calc, WithoutArgumentPrintsNumberOnce) {
    Session s;
    EXPECT_EQ(s.run("calc"), "    number?\n");
    EXPECT_EQ(s.run("calc   "), "       number?\n");
}

// Brackets read a register at the value inside them and can be nested: [[20]] reads 03 from
// register 20, then 1C from register 3. W and IP give the working register and the program counter
// in either case of letters.
TEST(Calc, RegistersWAndIp) {
    Session s;
    s.sim.cpu.regs[3] = 0x1C;
    s.sim.cpu.regs[0x20] = 0x03;
    s.sim.cpu.w = 0x5A;
    s.sim.cpu.pc = 0x123;
    EXPECT_EQ(s.run("calc [3]"), "001C\n");
    // Address 103 leads to the same register as 3.
    EXPECT_EQ(s.run("calc [103]"), "001C\n");
    EXPECT_EQ(s.run("calc [83]"), "0000\n");  // STATUS lives at its canonical address only
    EXPECT_EQ(s.run("calc [[20]]"), "001C\n");
    EXPECT_EQ(s.run("calc [3]+1"), "001D\n");
    EXPECT_EQ(s.run("calc w"), "005A\n");
    EXPECT_EQ(s.run("calc W+1"), "005B\n");
    EXPECT_EQ(s.run("calc IP"), "0123\n");
    EXPECT_EQ(s.run("calc ip"), "0123\n");
    EXPECT_EQ(s.run("calc iP*2"), "0246\n");
}

TEST(Calc, LongGroupedTextFailsWithoutOverrun) {
    // Every (1) grows by one character when it is replaced; a full line of them must not overrun.
    std::string expr;
    while (expr.size() + 3 <= 120) expr += "(1)";
    Session s;
    std::string out = s.run("calc " + expr);
    EXPECT_EQ(out, "0001\n");  // 00010001... keeps its last eight digits
    // Sixty levels are resolved one inside the other, and the 1 has to survive each replacement.
    std::string nested = std::string(60, '(') + "1" + std::string(60, ')');
    EXPECT_EQ(s.run("calc " + nested), "0001\n");
}

// The exact name wins over a longer one that begins with it, whichever was added first. An
// abbreviation works while one name fits: COUNTE can be COUNTER alone, but coun fits both.
TEST(Symbols, ExactPrefixAndNotUnique) {
    for (bool counterFirst : {false, true}) {
        Session s;
        if (counterFirst) {
            addSymbol(s, "COUNTER", 0x22);
            addSymbol(s, "COUNT", 0x11);
        } else {
            addSymbol(s, "COUNT", 0x11);
            addSymbol(s, "COUNTER", 0x22);
        }
        EXPECT_EQ(s.run("calc count"), "0011\n");
        EXPECT_EQ(s.run("calc COUNTE"), "0022\n");
        EXPECT_EQ(s.run("calc COUNTER+1"), "0023\n");
        EXPECT_EQ(s.run("calc coun"), "         symbol not unique\n         number?\n         number?\n");
    }
}

// The search gives up at the second name that begins with the text. COUNTER and COUNTS come before
// COUNT in the table, so the exact name is not reached. In the test above just one such name could
// precede it.
TEST(Symbols, SecondPrefixMatchBeforeTheExactOneIsNotUnique) {
    Session s;
    addSymbol(s, "COUNTER", 1);
    addSymbol(s, "COUNTS", 2);
    addSymbol(s, "COUNT", 3);
    EXPECT_EQ(s.run("calc COUNT"), "          symbol not unique\n          number?\n          number?\n");
}

// A name is tried before a number, so even the abbreviation AC gives 42 instead of 00AC. ACEF is
// longer than the name and is read as hexadecimal.
TEST(Symbols, SymbolsHideHexNumbers) {
    Session s;
    addSymbol(s, "ACE", 0x0042);
    EXPECT_EQ(s.run("calc ACE"), "0042\n");
    EXPECT_EQ(s.run("calc AC"), "0042\n");
    EXPECT_EQ(s.run("calc A"), "000A\n");  // one character matches only a one-character name
    EXPECT_EQ(s.run("calc ACEF"), "ACEF\n");
    // The digits a group leaves behind are looked up like typed text.
    addSymbol(s, "0002X", 0x0777);
    // The group leaves 0002, which is an abbreviation of 0002X and therefore gives 0777 instead of
    // 2.
    EXPECT_EQ(s.run("calc (2)"), "0777\n");
}

TEST(Symbols, OneCharacterNameAndFullLengthName) {
    Session s;
    addSymbol(s, "B", 0x0033);
    addSymbol(s, "ABCDEFGHIJKLMN", 0x0044);  // 14 characters, no NUL in the record
    EXPECT_EQ(s.run("calc b"), "0033\n");
    EXPECT_EQ(s.run("calc abcdefghijklmn"), "0044\n");
    // One character more than the stored name no longer matches, and the text is no hexadecimal
    // number either.
    EXPECT_EQ(s.run("calc abcdefghijklmno"), "                    number?\n                    number?\n");
}

TEST(Symbols, AbsentTableFindsNothing) {
    Session s;
    addSymbol(s, "ACE", 0x0042);
    // The lookups must cope with a table that has no store at all: ACE falls back to the number,
    // and the listing and the reverse lookup report nothing.
    s.sim.symbols.store.reset();
    EXPECT_EQ(s.run("calc ACE"), "0ACE\n");
    EXPECT_EQ(s.run("sym"), "no symbols\n");
    EXPECT_TRUE(symbolNameAt(s.sim.symbols, 0x42).empty());
}

TEST(Symbols, NameAtAddressIsTheFirstInTableOrder) {
    Session s;
    // Address 0 is asked for before a symbol exists, since a blank entry taken for a real one
    // would match it.
    EXPECT_TRUE(symbolNameAt(s.sim.symbols, 0).empty());
    addSymbol(s, "FIRST", 0x10);
    addSymbol(s, "SECOND", 0x10);
    addSymbol(s, "LONGESTNAME234", 0x20);
    EXPECT_EQ(symbolNameAt(s.sim.symbols, 0x10), "FIRST");
    EXPECT_EQ(symbolNameAt(s.sim.symbols, 0x20), "LONGESTNAME234");
    EXPECT_TRUE(symbolNameAt(s.sim.symbols, 0x11).empty());
    clearSymbols(s.sim.symbols);
    EXPECT_TRUE(symbolNameAt(s.sim.symbols, 0x10).empty());
}

// Labels, the header's constants and cblock register names side by side, with names of any length.
TEST(Symbols, RegisterNamesConstantsAndLongNames) {
    // All the rows below share this one table, so each name is looked up with the others present.
    // The names are chosen to collide: acc is also a number, and it shares its first letters with
    // the label accumulate.
    Session s;
    addSymbol(s, "C", 0x00, SymbolKind::Constant);
    addSymbol(s, "F", 0x01, SymbolKind::Constant);
    addSymbol(s, "BAD", 0x07, SymbolKind::Constant);
    addSymbol(s, "acc", 0x0D, SymbolKind::Register);
    addSymbol(s, "uart_send_loop_counter", 0x0E, SymbolKind::Register);
    addSymbol(s, "accumulate", 0x020);
    addSymbol(s, "uart_send_loop2", 0x030);
    addSymbol(s, "uart_send_loop_with_a_name_far_longer_than_any_record", 0x040);
    const struct {
        const char* expr;
        const char* out;
    } cases[] = {
        {"acc", "000D\n"},      // a whole register name before the hex number spelled the same
        {"ACC+1", "000E\n"},    // found without regard to case
        {"0acc", "0ACC\n"},     // the number
        {"ac", "0020\n"},       // register names are not abbreviated: the one label beginning so
        {"c", "000C\n"},        // constants never hide a number
        {"f+1", "0010\n"},
        {"bad", "0BAD\n"},
        {"uart_send_loop_counter", "000E\n"},
        {"uart_send_loop_counte", "number?"},  // no label begins so
        {"uart_send_loop2", "0030\n"},
        {"uart_send_loop_with_a_name_far_longer_than_any_record", "0040\n"},
        {"uart_send_loop_with_a_name_far_longer_than_any_record_", "number?"},
        {"uart_send_loop_with_a_name_far", "0040\n"},
        {"uart_send", "symbol not unique"},
    };
    for (const auto& c : cases) {
        std::string out = s.run(std::string("calc ") + c.expr);
        // A row that starts with 0 is the complete output. The others are messages, which come
        // indented and possibly repeated, so it is enough to find their text.
        if (c.out[0] == '0') EXPECT_EQ(out, c.out) << c.expr;
        else EXPECT_NE(out.find(c.out), std::string::npos) << c.expr << ": " << out;
    }
    // Only labels name lines of a listing, and the listing cuts a long one at its column.
    EXPECT_EQ(symbolNameAt(s.sim.symbols, 0x0D), "");
    EXPECT_EQ(symbolNameAt(s.sim.symbols, 0x40), "uart_send_loop_with_a_name_far_longer_than_any_record");
    EXPECT_EQ(s.run("u 40 L1"), "0040 uart_send_loo3fff  ADDLW   ff\n");
}

// An entry is 25 columns wide: 14 for the name, 4 for the value and 7 blanks. A longer name takes
// as many whole entries as it needs, so the values stay in their columns: 15 letters and 24 blanks
// reach column 39, which is 25 + 14. An entry that does not fit starts a new line, and the one of
// 70 characters takes a line to itself.
TEST(SymbolsCommand, LongNamesAreShownWholeInTheRoomTheyNeed) {
    Session s;
    addSymbol(s, "START", 0x0000);
    addSymbol(s, "FOURTEEN_CHARS", 0x0001);
    addSymbol(s, "fifteen_letters", 0x0002);  // two entries' room
    addSymbol(s, "X", 0x0003);
    addSymbol(s, "a_name_of_forty_characters_to_take_three", 0x0004);  // does not fit after X
    addSymbol(s, std::string(70, 'n').c_str(), 0x0005);                 // more than a line
    addSymbol(s, "END", 0x0006);
    const std::string pad7(7, ' ');
    const std::string expected = "START         0000" + pad7 + "FOURTEEN_CHARS0001" + pad7 + "\n" +
                                 "fifteen_letters" + std::string(24, ' ') + "0002" + pad7 + "X             0003" +
                                 pad7 + "\n" + "a_name_of_forty_characters_to_take_three" + std::string(24, ' ') +
                                 "0004" + pad7 + "\n" + std::string(70, 'n') + std::string(19, ' ') + "0005" + pad7 +
                                 "\n" + "END           0006" + pad7 + "\n";
    EXPECT_EQ(s.run("sym"), expected);
}

// Entries keep the order in which they were added, with values in lower-case hexadecimal. A last
// line that is not full still gets its line feed.
TEST(SymbolsCommand, ListsThreeEntriesALine) {
    Session s;
    EXPECT_EQ(s.run("symbols"), "no symbols\n");
    addSymbol(s, "START", 0x0000);
    addSymbol(s, "LOOP", 0x0012);
    addSymbol(s, "COUNT", 0x000C);
    addSymbol(s, "X\x01Y", 0xBEEF);  // an unprintable byte shows as a blank
    std::string pad7(7, ' ');
    std::string expected = "START         0000" + pad7 + "LOOP          0012" + pad7 + "COUNT         000c" + pad7 +
                           "\n" + "X Y           beef" + pad7 + "\n";
    EXPECT_EQ(s.run("sym"), expected);
}

TEST(SymbolsCommand, PausesAfter24LinesUnlessGivenAnArgument) {
    Session s(HeadlessPlatform::Input::Lines);
    // 73 symbols are 24 full lines and one entry more, so there is something left to show after
    // the pause. The last is S72, and 72 is 0x48.
    for (int i = 0; i < 3 * 24 + 1; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "S%02d", i);
        addSymbol(s, name, static_cast<uint16_t>(i));
    }
    std::string out = s.run("sym");
    size_t pause = out.find("Press any key to continue...\n");
    // The position is used as an offset below, so the test has to stop here if the prompt is
    // absent.
    ASSERT_NE(pause, std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.begin() + pause, '\n'), 24);
    // The prompt is 29 characters long with its line feed, so this is what follows it.
    EXPECT_EQ(out.substr(pause + 29), "S72           0048       \n");
    EXPECT_EQ(s.run("sym x").find("Press"), std::string::npos);

    // Exactly 24 full lines: no pause, no extra line feed.
    Session t;
    // Equal names are not merged: the 72 entries fill exactly 24 lines. The pause depends on more
    // entries following, not on the line count alone.
    for (int i = 0; i < 3 * 24; ++i) addSymbol(t, "N", static_cast<uint16_t>(i));
    std::string full = t.run("sym");
    EXPECT_EQ(full.find("Press"), std::string::npos);
    EXPECT_EQ(std::count(full.begin(), full.end(), '\n'), 24);
}

}  // namespace
}  // namespace kestrel::test

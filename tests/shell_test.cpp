// The command table's abbreviation rule, the scanner's tokens and the command loop.
#include <gtest/gtest.h>

#include <cstring>

#include "session.h"
#include "shell/command_table.h"

namespace kestrel::test {
namespace {

// Compares whole names, case included, and does not use findCommand, so expected rows do not
// depend on the lookup under test. Row names in the cases must be spelled exactly as in the table,
// because -1 is also the result for a word that selects nothing.
int rowOf(const char* name) {
    for (int r = 0; r < commandCount; ++r)
        if (std::strcmp(commandTable[r].name, name) == 0) return r;
    return -1;
}

int find(const char* typed) {
    CommandLine line;
    line.set(typed);
    return findCommand(line);
}

TEST(CommandTable, HasAllRowsInFallingAbbreviationOrder) {
    // The table ends with a row whose minAbbrev is 0; counting up to it checks that commandCount
    // agrees with the end mark.
    int rows = 0;
    while (commandTable[rows].minAbbrev != 0) ++rows;
    EXPECT_EQ(rows, commandCount);
    // The 63 commands of the language, then those added since, each selected only by its whole name.
    constexpr int languageRows = 63;
    // The lookup takes the first row that matches, so rows that need more letters must come before
    // those content with fewer.
    for (int r = 1; r < languageRows; ++r) EXPECT_LE(commandTable[r].minAbbrev, commandTable[r - 1].minAbbrev) << r;
    // Rows after the first 63 are outside the falling order. Needing the whole name, they cannot
    // take over an abbreviation of an existing command.
    for (int r = languageRows; r < rows; ++r)
        EXPECT_EQ(commandTable[r].minAbbrev, std::strlen(commandTable[r].name)) << commandTable[r].name;
}

// Fails if an earlier row accepts a later row's full name as its abbreviation: "enter" must not
// select entereeprom, though "entere" does.
TEST(CommandTable, EveryNameIsFoundInFullInEitherCase) {
    for (int r = 0; r < commandCount; ++r) {
        const char* name = commandTable[r].name;
        // Zero-filled, so the copy is terminated for names of up to 31 characters.
        char upper[32] = {};
        for (int i = 0; name[i]; ++i) upper[i] = upperAscii(name[i]);
        int expected = r;
        // showregs and regdisplay, save and write ... are separate rows; a full name finds its own.
        EXPECT_EQ(find(name), expected) << name;
        EXPECT_EQ(find(upper), expected) << upper;
    }
}

// Both breakpoints and bregisters begin with "bre". "b" is too short for bregisters and gives
// breakpoints; "br" and "bre" reach bregisters first; "brea" no longer fits it and gives
// breakpoints again.
TEST(CommandTable, AbbreviationsSelectTheFirstMatchingRow) {
    struct Case { const char* typed; const char* row; };
    const Case cases[] = {
        {"e", "enter"},        {"ee", "eeprom"},          {"eee", "eeeprom"},  {"entere", "entereeprom"},
        {"re", "registers"},   {"reg", "registers"},      {"regb", "regbreakpoints"},
        {"regd", "regdisplay"}, {"GO", "go"},             {"g", "go"},         {"pro", "proceede"},
        {"proceed", "proceede"}, {"checks", "checkstack"}, {"checkp", "checkpoint"},
        {"b", "breakpoints"},  {"br", "bregisters"},      {"bre", "bregisters"}, {"brea", "breakpoints"},
        {"bro", "browse"},     {"q", "quit"},             {"QUIT", "quit"},    {";", ";"},
        {"#", "#"},            {"t", "trace"},            {"tt", "ttrace"},    {"tracet", "tracetrue"},
        {"u", "unassemble"},   {"calc", "calc"},          {"sym", "symbols"},  {"w", "where"},
        {"wa", "wake"},        {"wat", "watchregs"},      {"watchd", "watchdog"}, {"h", "help"},
        {"hex", "hex"},        {"hexs", "hexscreen"},     {"scr", "screen"},   {"i", "input"},
        {"i2c", "i2c"},        {"o", "output"},           {"osc", "oscope"},   {"r", "registers"},
        {"ret", "return"},     {"reset", "reset"},    {"lcd", "lcd"},      {"LCD", "lcd"},
    };
    for (const Case& c : cases) EXPECT_EQ(find(c.typed), rowOf(c.row)) << c.typed;
}

// A word fails when it is too short, as "chec" is, which checks or checkp would settle, or when it
// runs on past the name, as "gox" does. "#text" fails too: the # must stand alone.
TEST(CommandTable, WordsThatSelectNothing) {
    for (const char* typed : {"s", "ch", "chec", "quitting", "gox", "proceeded", "#text", "xyz", "&", "rese"})
        EXPECT_EQ(find(typed), -1) << typed;
}

TEST(CommandTable, LeavesThePositionOnTheFirstArgument) {
    CommandLine line;
    line.set("g   100");
    EXPECT_EQ(findCommand(line), rowOf("go"));
    // All three blanks are skipped: g is at 0 and the 1 of 100 at 4.
    EXPECT_EQ(line.pos, 4);
}

// Blanks, tabs, commas and equal signs separate tokens, and a run of them gives no empty token.
// Quotes stay in the token and protect the separators inside them, even when they open in the
// middle of a word; an unclosed quote reaches to the end of the line.
TEST(Scanner, TokenRules) {
    struct Case { const char* line; std::vector<std::string> tokens; };
    const Case cases[] = {
        {"\"a, b\" c", {"\"a, b\"", "c"}},
        {"A=1F", {"A", "1F"}},
        {"  ,= x,,y\t", {"x", "y"}},
        {"'it''s' z", {"'it''s'", "z"}},
        {"\"open to the end", {"\"open to the end"}},
        {"a\"b c\"d e", {"a\"b c\"d", "e"}},
    };
    for (const Case& c : cases) {
        CommandLine line;
        line.set(c.line);
        std::vector<std::string> got;
        // As large as a whole line, since an open quote can make the line one token.
        char token[CommandLine::size];
        while (nextToken(line, token)) got.push_back(token);
        EXPECT_EQ(got, c.tokens) << c.line;
    }
}

// The position stays on the & at index 1 however often nextToken is called, and the call still
// returns true. A loop that waits for false, like the one in TokenRules, needs a line without an
// &.
TEST(Scanner, AmpersandGivesAnEmptyTokenWithoutMoving) {
    CommandLine line;
    line.set("a&b");
    char token[CommandLine::size];
    ASSERT_TRUE(nextToken(line, token));
    EXPECT_STREQ(token, "a");
    EXPECT_EQ(line.pos, 1);
    ASSERT_TRUE(nextToken(line, token));
    EXPECT_STREQ(token, "");
    EXPECT_EQ(line.pos, 1);
}

TEST(Scanner, CaseHelpers) {
    // These two comparisons return 0 for equal and 1 for different, the reverse of a truth value.
    EXPECT_EQ(equalNoCase("On", "ON"), 0);
    EXPECT_EQ(equalNoCase("ON", "ONE"), 1);
    EXPECT_EQ(equalNoCase("\xe4", "\xc4"), 1);  // only a-z fold
    EXPECT_EQ(prefixEqualNoCase("abc", "ABD", 2), 0);
    // The third character is compared too, and there "ab" has ended while "ABD" has not. In the
    // next check both end together, so a count of 5 still gives equal.
    EXPECT_EQ(prefixEqualNoCase("ab", "ABD", 3), 1);
    EXPECT_EQ(prefixEqualNoCase("ab", "AB", 5), 0);
    EXPECT_TRUE(isQuotedText("\"x\""));
    // A pair of quotes with nothing between them does not count as quoted text.
    EXPECT_FALSE(isQuotedText("\"\""));
    EXPECT_FALSE(isQuotedText("'x\""));
}

TEST(Scanner, RestOfTheLineIsAWord) {
    struct Case {
        const char* line;
        uint16_t pos;
        bool isOff;
    };
    const Case cases[] = {
        {"uart off", 5, true},  {"uart OFF \t", 5, true}, {"uart oFf", 5, true}, {"uart off x", 5, false},
        {"uart offx", 5, false}, {"uart of", 5, false},     {"uart", 4, false},    {"uart  off", 5, false},
    };
    for (const Case& c : cases) {
        CommandLine line;
        line.set(c.line);
        // The word must start exactly at pos and only blanks or tabs may follow it. In "uart  off"
        // position 5 is still a blank, so the word is not recognized.
        line.pos = c.pos;
        EXPECT_EQ(restIsWord(line, "off"), c.isOff) << c.line;
    }
}

TEST(CommandLoop, UnknownWordIsReportedUnderTheScanPosition) {
    Session s;
    EXPECT_EQ(s.run("xyz"), "   command?\n");
    // The scan position is past the blanks after the unknown word: 2 + 3 + 2 gives 7 columns. The
    // prompt is not counted.
    EXPECT_EQ(s.run("  foo  bar"), "       command?\n");
}

TEST(CommandLoop, EmptyLinesAndCommentsDoNothing) {
    Session s;
    EXPECT_EQ(s.transcript("\n \t \n; a comment\n# another\n"), ">\n> \t \n>; a comment\n># another\n>\n");
}

TEST(CommandLoop, QuitEndsTheLoopInAnyCase) {
    for (const char* q : {"quit", "q", "QUIT", "Q"}) {
        Session s;
        std::string expected = std::string(">").append(q).append("\n");
        // xyz is queued behind the quit, so a loop that went on would show another prompt and a
        // "command?" message.
        EXPECT_EQ(s.transcript(std::string(q) + "\nxyz\n"), expected) << q;
    }
}

// A line is at most 127 characters, as the editor takes; a longer one is refused whole, since its
// start alone may be a command that does something else.
TEST(CommandLoop, LinesLongerThanTheEditorTakesAreRefused) {
    Session s;
    std::string full = "frequency 4M";
    // Trailing blanks bring a valid command to exactly the limit, so the x added below makes 128
    // characters. The unchanged clock shows that the start of the refused line was not run.
    full.resize(127, ' ');
    const uint32_t before = s.sim.clockFrequency;
    EXPECT_EQ(s.run(full + "x"), "line too long (at most 127 characters)\n");
    EXPECT_EQ(s.sim.clockFrequency, before);
    EXPECT_EQ(s.run(full), "");
    EXPECT_EQ(s.sim.clockFrequency, 4000000u);
}

}  // namespace
}  // namespace kestrel::test

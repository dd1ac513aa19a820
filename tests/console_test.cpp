// The console: cells written for carriage return, line feed, tab, wrap and scroll, the cursor
// moves, and the output log with its write failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "session.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

// These tests print to or move a console window of a fresh session, then compare the platform's
// cells, cursor and transcript with literal expectations. The console keeps its cursor relative to
// the window, while the platform counts from the screen's corner, so cursorAt checks both by
// adding top and left. Within a test the steps build on each other: cursor, window size and
// scrolled rows carry over from one print to the next.
struct ConsoleTest : ::testing::Test {
    Session s;
    Console& con = s.sim.console;

    // Takes a screen row and cuts it from column 0, so it shows the window's own row only while
    // top and left are 0; the test that moves the window reads rowText itself.
    std::string row(int r) { return s.platform.rowText(r).substr(0, con.width); }
    void cursorAt(int r, int c) {
        EXPECT_EQ(con.cursorRow, r);
        EXPECT_EQ(con.cursorColumn, c);
        // The hardware cursor follows.
        EXPECT_EQ(s.platform.cursorRow(), con.top + r);
        EXPECT_EQ(s.platform.cursorColumn(), con.left + c);
    }
    void fillRow(int r, char c) { s.platform.fillCells(con.top + r, con.left, 1, con.width, Cell{uint8_t(c), 0x07}); }
};

TEST_F(ConsoleTest, CarriageReturnGoesToColumnZeroOfTheSameRow) {
    con.print("abc\rX");
    EXPECT_EQ(row(0).substr(0, 4), "Xbc ");
    cursorAt(0, 1);
}

TEST_F(ConsoleTest, LineFeedIsAFullNewLine) {
    con.print("ab\ncd");
    EXPECT_EQ(row(0).substr(0, 3), "ab ");
    EXPECT_EQ(row(1).substr(0, 3), "cd ");
    cursorAt(1, 2);
}

// A line that fills the window's width wraps at once; its line feed then ends it without an empty
// row, in every width and on the last row too. Anything printed or placed between them ends that.
TEST_F(ConsoleTest, WritingTheLastColumnWrapsAtOnceAndTheLineFeedAddsNoEmptyRow) {
    con.print(std::string(80, 'w').c_str());
    cursorAt(1, 0);
    con.print("\nx\n");
    EXPECT_EQ(row(0), std::string(80, 'w'));
    EXPECT_EQ(row(1).substr(0, 2), "x ");
    cursorAt(2, 0);

    con.width = 79;
    // Starts at row 2. The a's wrap to row 3 and their line feed is absorbed; the b's wrap to row
    // 4, and the two carriage returns do not end the absorption. The c's wrap to row 5, where d is
    // printed, so the last line feed counts and leads to row 6.
    con.print((std::string(79, 'a') + "\n" + std::string(79, 'b') + "\r\r\n" + std::string(79, 'c') + "d\n").c_str());
    EXPECT_EQ(row(2).substr(0, 79), std::string(79, 'a'));
    EXPECT_EQ(row(3).substr(0, 79), std::string(79, 'b'));
    EXPECT_EQ(row(4).substr(0, 79), std::string(79, 'c'));
    EXPECT_EQ(row(5).substr(0, 2), "d ");
    cursorAt(6, 0);
    con.print(std::string(79, 'e').c_str());
    // The cursor already stands at 7,0 after the wrap, yet placing it there makes the next line
    // feed a real one, to row 8.
    con.moveCursor(7, 0);
    con.print("\n");
    cursorAt(8, 0);

    con.moveCursor(24, 0);
    // The wrap scrolls once and the line feed must not scroll again, or the z's would end in row
    // 22.
    con.print((std::string(79, 'z') + "\n").c_str());
    EXPECT_EQ(row(23).substr(0, 79), std::string(79, 'z'));
    cursorAt(24, 0);
}

TEST_F(ConsoleTest, ControlCharactersOtherThanCrLfTabAreCells) {
    con.print("\x01\x1b\x08z");
    EXPECT_EQ(row(0).substr(0, 4), "\x01\x1b\x08z");
    cursorAt(0, 4);
}

TEST_F(ConsoleTest, TabBlanksUpToTheColumnBeforeTheStop) {
    struct Case { int width, start, endRow, endColumn, firstBlank, lastBlank; };
    // The column just before the stop is skipped, not blanked: from 3 the blanks are 3 to 6,
    // column 7 keeps its x and the cursor goes to 8. A tab starting on that column blanks it and
    // runs to the following stop: from 7, blanks 7 to 14, cursor 16. A stop at or past the width
    // wraps to the next row.
    const Case cases[] = {
        {80, 0, 0, 8, 0, 6},    {80, 7, 0, 16, 7, 14}, {80, 6, 0, 8, 6, 6},   {80, 3, 0, 8, 3, 6},
        {80, 78, 1, 0, 78, 78}, {80, 79, 1, 0, 79, 79}, {79, 72, 1, 0, 72, 77}, {79, 78, 1, 0, 78, 78},
    };
    for (const Case& c : cases) {
        Session fresh;
        Console& k = fresh.sim.console;
        k.width = static_cast<uint16_t>(c.width);
        fresh.platform.fillCells(0, 0, 2, 80, Cell{'x', 0x07});
        k.moveCursor(0, c.start);
        k.print("\t");
        EXPECT_EQ(k.cursorRow, c.endRow) << c.width << "/" << c.start;
        EXPECT_EQ(k.cursorColumn, c.endColumn) << c.width << "/" << c.start;
        std::string expected(80, 'x');
        for (int i = c.firstBlank; i <= c.lastBlank; ++i) expected[i] = ' ';
        EXPECT_EQ(fresh.platform.rowText(0), expected) << c.width << "/" << c.start;
        // A tab that wraps blanks nothing on the row it lands on.
        EXPECT_EQ(fresh.platform.rowText(1), std::string(80, 'x')) << c.width << "/" << c.start;
    }
}

TEST_F(ConsoleTest, LineFeedOnTheLastRowScrollsTheWindow) {
    for (int r = 0; r < 25; ++r) fillRow(r, static_cast<char>('A' + r));
    con.moveCursor(24, 5);
    con.print("\n");
    cursorAt(24, 0);
    EXPECT_EQ(row(0), std::string(80, 'B'));
    EXPECT_EQ(row(23), std::string(80, 'Y'));
    EXPECT_EQ(row(24), std::string(80, ' '));
}

TEST_F(ConsoleTest, WritingTheBottomRightCellScrolls) {
    con.moveCursor(24, 78);
    // The y goes to column 78 and the z to 79, whose wrap moves both up to row 23.
    con.print("yz");
    cursorAt(24, 0);
    EXPECT_EQ(row(23).substr(78), "yz");
    EXPECT_EQ(row(24), std::string(80, ' '));
}

TEST_F(ConsoleTest, WindowBelowOtherWindowsScrollsOnlyItself) {
    s.platform.allowMode(ScreenMode::Text132x50, true);
    s.platform.setMode(ScreenMode::Text132x50);
    con.top = 25;
    con.left = 0;
    con.width = 80;
    s.platform.fillCells(0, 0, 50, 132, Cell{'#', 0x07});
    con.clearRows(25);
    con.print("first\n");
    con.moveCursor(24, 0);
    // Window row 24 is screen row 49; the line feed scrolls the text to 48 and must leave column
    // 80 and screen row 24 alone.
    con.print("last\n");
    EXPECT_EQ(s.platform.rowText(24), std::string(132, '#'));
    EXPECT_EQ(s.platform.rowText(48).substr(0, 81), "last" + std::string(76, ' ') + "#");
    EXPECT_EQ(s.platform.rowText(49).substr(0, 81), std::string(80, ' ') + "#");
    EXPECT_EQ(s.platform.rowText(25).substr(0, 80), std::string(80, ' '));  // "first" scrolled out
    cursorAt(24, 0);
}

TEST_F(ConsoleTest, ScrollRegionLeavesTheRowsFromTheLimitDown) {
    for (int r = 0; r < 25; ++r) fillRow(r, static_cast<char>('A' + r));
    // Rows 0 to 23 scroll and row 23 comes in blank; row 24 keeps its Y.
    con.regionHeight = 24;
    con.scrollRegionUp(1);
    EXPECT_EQ(row(0), std::string(80, 'B'));
    EXPECT_EQ(row(22), std::string(80, 'X'));
    EXPECT_EQ(row(23), std::string(80, ' '));
    EXPECT_EQ(row(24), std::string(80, 'Y'));
}

TEST_F(ConsoleTest, CursorMovesWrapBetweenRowsAndNeverScroll) {
    con.moveCursor(3, 0);
    con.cursorLeft(1);
    cursorAt(2, 79);
    con.cursorRight(1);
    cursorAt(3, 0);
    con.moveCursor(0, 0);
    con.cursorLeft(1);
    cursorAt(0, 0);
    con.moveCursor(24, 79);
    fillRow(0, 'k');
    // Three steps from the last cell stay there; the k's in row 0 would be gone had the window
    // scrolled.
    con.cursorRight(3);
    cursorAt(24, 79);
    EXPECT_EQ(row(0), std::string(80, 'k'));
    EXPECT_EQ(con.cursorPosition(), 24 << 8 | 79);
}

TEST_F(ConsoleTest, ClearRowsKeepsTheCursor) {
    fillRow(0, 'a');
    fillRow(1, 'b');
    fillRow(2, 'c');
    con.moveCursor(1, 7);
    // The count runs from the window's top, not from the cursor.
    con.clearRows(2);
    EXPECT_EQ(row(0), std::string(80, ' '));
    EXPECT_EQ(row(1), std::string(80, ' '));
    EXPECT_EQ(row(2), std::string(80, 'c'));
    cursorAt(1, 7);
}

struct LogFile {
    // The process id keeps test processes running at once from sharing a file.
    fs::path path = fs::temp_directory_path() / ("kestrel-console-" + std::to_string(::getpid()) + ".log");
    ~LogFile() { fs::remove(path); }
    std::string text() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(ConsoleTest, PrintLogsAndShowsPrintScreenAndPrintLogOnlyOne) {
    LogFile file;
    con.log = std::fopen(file.path.c_str(), "wb");
    ASSERT_NE(con.log, nullptr);
    con.print("both\r\n");
    con.printScreen("screen");
    con.printLog("log\n");
    con.closeLog();
    EXPECT_EQ(file.text(), "both\r\nlog\n");
    EXPECT_EQ(s.platform.transcript(), "both\r\nscreen");
    EXPECT_EQ(row(1).substr(0, 7), "screen ");
}

TEST_F(ConsoleTest, FailingLogWriteClosesTheLogWithOneMessage) {
    // On Linux this device opens normally but fails writes as if the disk were full.
    con.log = std::fopen("/dev/full", "wb");
    ASSERT_NE(con.log, nullptr);
    con.print("first\n");
    EXPECT_EQ(con.log, nullptr);
    con.print("second\n");
    // The message precedes "first" because the log is written before the screen, and the second
    // print, with the log now null, adds no other.
    EXPECT_EQ(s.platform.transcript(), "Error writing to output file!  Output closed!\nfirst\nsecond\n");
    EXPECT_EQ(row(0).substr(0, 46), "Error writing to output file!  Output closed! ");
    EXPECT_EQ(row(1).substr(0, 6), "first ");
    EXPECT_EQ(row(2).substr(0, 7), "second ");
}

TEST_F(ConsoleTest, PrintfIsPrint) {
    LogFile file;
    con.log = std::fopen(file.path.c_str(), "wb");
    con.printf("%04X %s\n", 0x1F, "x");
    con.closeLog();
    EXPECT_EQ(file.text(), "001F x\n");
    EXPECT_EQ(row(0).substr(0, 7), "001F x ");
}

}  // namespace
}  // namespace kestrel::test

// The user screen: the program's output written, wrapped and scrolled, shown in the command
// window's place around a run, the screen and hexscreen switches.
#include <gtest/gtest.h>

#include <string>

#include "screen/user_screen.h"
#include "session.h"
#include "shell/commands.h"

namespace kestrel::test {
namespace {

// Fixture for driving the user screen directly or through shell commands. Text fed to output goes
// through showProgramOutput. userRow reads it back from the user screen's own cells, and shownRow
// reads what the platform displays, so a swap can be checked from both sides. sim and user are
// references into s, so s must stay declared first.
struct UserScreenTest : ::testing::Test {
    Session s;
    Simulator& sim = s.sim;
    UserScreen& user = sim.userScreen;

    UserScreenTest() { resetInternal(sim); }

    std::string userRow(int row) const {
        std::string text;
        for (int c = 0; c < 80; ++c) text += static_cast<char>(user.cells[row * 80 + c].ch);
        // On a blank row find_last_not_of gives npos, and adding 1 wraps to 0, so the result is an
        // empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    std::string shownRow(int row) const {
        std::string t = s.platform.rowText(row);
        return t.substr(0, t.find_last_not_of(' ') + 1);
    }
    void output(const std::string& text) {
        for (unsigned char c : text) showProgramOutput(sim, c);
    }
    // The cursor packs the row in the high byte and the column in the low one: 0x0403 is row 4,
    // column 3.
    int cursorRow() const { return user.cursor >> 8; }
    int cursorColumn() const { return user.cursor & 0xFF; }
};

TEST_F(UserScreenTest, WritingWrapsAtTheRowEndAndKeepsTheAttribute) {
    // With swapping off the output lands in user.cells, where userRow looks.
    sim.screen.screenSwapping = false;
    user.cells[1].attr = 0x1E;
    // The b fills column 79 and c wraps to row 1. The lone \r returns to column 0 without leaving
    // row 2, so E overwrites d.
    output(std::string(79, 'a') + "bc\r\nd\rE");
    EXPECT_EQ(userRow(0), std::string(79, 'a') + "b");
    EXPECT_EQ(user.cells[1].attr, 0x1E);
    EXPECT_EQ(userRow(1), "c");
    EXPECT_EQ(userRow(2), "E");
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(cursorColumn(), 1);
}

// The program's screen wraps as the PC's does: a full row, then its line end, leave an empty row,
// whether the output is shown as it comes or only written into the user screen.
TEST_F(UserScreenTest, AFullRowAndItsLineEndLeaveAnEmptyRow) {
    sim.softUart.tx.configured = true;
    for (bool swapping : {true, false}) {
        resetInternal(sim);
        sim.screen.screenSwapping = swapping;
        swapScreens(sim);
        output(std::string(80, 'a') + "\r\nd");
        swapScreens(sim);
        EXPECT_EQ(userRow(0), std::string(80, 'a')) << swapping;
        EXPECT_EQ(userRow(1), "") << swapping;
        EXPECT_EQ(userRow(2), "d") << swapping;
    }
}

TEST_F(UserScreenTest, OutputReachingTheLimitRowScrollsOnlyTheRowsAboveIt) {
    sim.screen.screenSwapping = false;
    user.cells[24 * 80] = Cell{'#', 0x07};
    for (int i = 0; i < 26; ++i) output("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(userRow(0), "line 3");
    EXPECT_EQ(userRow(22), "line 25");
    EXPECT_EQ(userRow(23), "");
    EXPECT_EQ(userRow(24), "#");
    EXPECT_EQ(cursorRow(), 23);
    // Lowering the limit below the cursor pulls it up to the last row still allowed, 14 - 1 = 13.
    setUserLimitRow(sim, 14);
    EXPECT_EQ(cursorRow(), 13);
}

TEST_F(UserScreenTest, HexDisplayShowsTwoDigitsAndABlank) {
    sim.screen.screenSwapping = false;
    s.run("hexscreen on");
    output("A\n");
    // The line feed is shown as 0A instead of moving the cursor; userRow cuts the last blank.
    EXPECT_EQ(userRow(0), "41 0A");
}

TEST_F(UserScreenTest, ScreenAndHexscreenSetTheirSwitchAndShowBoth) {
    struct Case { const char* line; const char* shown; };
    const Case cases[] = {
        {"screen", "Screen swapping ON Normal\n"},     {"screen off", "Screen swapping OFF Normal\n"},
        {"screen maybe", "Screen swapping OFF Normal\n"}, {"hexscreen ON", "Screen swapping OFF HEX\n"},
        {"scr On", "Screen swapping ON HEX\n"},         {"hexs off", "Screen swapping ON Normal\n"},
    };
    // The cases share one session, so their order matters: "scr On" still reports HEX from the row
    // before it.
    for (const Case& c : cases) EXPECT_EQ(s.run(c.line), c.shown) << c.line;
}

// With the UART's TX side set up, the user screen takes the command window's place and its cursor
// becomes the console's; the second call gives everything back.
TEST_F(UserScreenTest, SwappingExchangesTheCellsAndTheCursors) {
    sim.softUart.tx.configured = true;
    sim.console.print("console text\nsecond");
    user.cells[3 * 80] = Cell{'U', 0x07};
    user.cursor = 3 << 8 | 1;
    swapScreens(sim);
    EXPECT_EQ(shownRow(0), "");
    EXPECT_EQ(shownRow(3), "U");
    EXPECT_EQ(sim.console.cursorRow, 3);
    EXPECT_EQ(sim.console.cursorColumn, 1);
    // While swapped in, output continues at the console's cursor, right after the U.
    output("ser\r\nial");
    EXPECT_EQ(shownRow(3), "User");
    EXPECT_EQ(shownRow(4), "ial");
    swapScreens(sim);
    EXPECT_EQ(shownRow(0), "console text");
    EXPECT_EQ(shownRow(1), "second");
    EXPECT_EQ(sim.console.cursorRow, 1);
    // The console's cursor returns to where its own text ended, after the six letters of "second".
    EXPECT_EQ(sim.console.cursorColumn, 6);
    EXPECT_EQ(userRow(3), "User");
    EXPECT_EQ(userRow(4), "ial");
    EXPECT_EQ(cursorRow(), 4);
    EXPECT_EQ(cursorColumn(), 3);
}

TEST_F(UserScreenTest, NothingIsSwappedWhenNothingShowsOnTheUserScreen) {
    sim.softUart.tx.configured = true;
    // TX is set up as in the test above, so the switch alone holds back the exchange.
    s.run("screen off");
    user.cells[0] = Cell{'U', 0x07};
    swapScreens(sim);
    EXPECT_EQ(shownRow(0), ">screen off");
    output("x");
    swapScreens(sim);
    // The x replaces the U because the user cursor is still at the top left.
    EXPECT_EQ(userRow(0), "x");
}

// A program's greeting during a run: shown in the command window while it runs, on the user
// screen afterwards, and the console's text back in the command window.
TEST_F(UserScreenTest, AGreetingRunsOnTheSwappedInUserScreen) {
    s.sim.clockFrequency = 4000000;
    s.run("softuart b1 9600 8n1");
    s.run("load " KESTREL_SOURCE_DIR "/examples/uart_hello.hex");
    s.run("g ic=30000");
    EXPECT_EQ(userRow(0), "Hello from the PIC16F84A!");
    // Row 1, column 0: the greeting ends with a carriage return and line feed.
    EXPECT_EQ(user.cursor, 0x0100);
    bool console = false;
    // The row holding the echoed command isn't fixed, so any row starting with it counts.
    for (int r = 0; r < 25; ++r) console = console || shownRow(r).rfind(">g ic=30000", 0) == 0;
    EXPECT_TRUE(console);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(shownRow(r).find("Hello from"), std::string::npos) << r;
}

}  // namespace
}  // namespace kestrel::test

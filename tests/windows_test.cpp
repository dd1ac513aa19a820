// The full-screen debugger: the mode chosen for the display, the screens of both layouts after a
// few steps, frames and focus, the windows' key handlers, F11, the watched registers and the
// register display selection.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/terminal_code_page.h"
#include "screen/user_screen.h"
#include "screen/windows.h"
#include "session.h"
#include "shell/commands.h"

namespace kestrel::test {
namespace {

const std::string sourceDir = KESTREL_SOURCE_DIR;

// A session started as the program starts, on a display that offers the modes asked for.
struct Screen {
    Session s;
    Simulator& sim = s.sim;

    Screen(bool wide, bool tall, std::vector<std::string> args = {},
           HeadlessPlatform::Input input = HeadlessPlatform::Input::Lines)
        : s(input) {
        s.platform.allowMode(ScreenMode::Text132x50, wide);
        s.platform.allowMode(ScreenMode::Text80x50, tall);
        s.platform.keyWhenEmpty = key::EndOfInput;
        std::vector<char*> argv;
        static char program[] = "kestrel";
        argv.push_back(program);
        for (std::string& a : args) argv.push_back(a.data());
        startUp(sim, static_cast<int>(argv.size()), argv.data());
    }

    // One screen row as the terminal shows it, trailing blanks cut.
    std::string row(int r) const {
        std::string out;
        for (int c = 0; c < s.platform.stride(); ++c) {
            char utf8[4];
            out.append(utf8, encodeUtf8(codePage437ToUnicode(s.platform.cellAt(r, c).ch), utf8));
        }
        return out.substr(0, out.find_last_not_of(' ') + 1);
    }
    std::string screen() const {
        std::string out;
        for (int r = 0; r < s.platform.rows(); ++r) out += row(r) + "\n";
        return out;
    }
    uint8_t attr(int r, int c) const { return s.platform.cellAt(r, c).attr; }
    const WindowRecord& win(int w) const { return sim.screen.windows[w]; }
    // Types keys at the prompt and runs the command loop until they are used up.
    void type(std::vector<int> keys) {
        for (int k : keys) s.platform.queueKey(k);
        sim.console.endOfInput = false;
        runCommandLoop(sim);
    }
};

// n horizontal frame lines.
std::string line(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "─";
    return s;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ScreenMode, ChosenFromTheDisplayAndTheOptions) {
    struct Case {
        bool wide, tall;
        const char* option;
        ScreenLayout layout;
        int rows, stride, consoleTop, consoleWidth;
    };
    const Case cases[] = {
        {true, true, "/other", ScreenLayout::Wide, 50, 132, 25, 80},
        {true, true, "/vga", ScreenLayout::Tall, 50, 80, 25, 79},
        {true, true, "/NONE", ScreenLayout::Plain, 25, 80, 0, 80},
        {false, true, "/other", ScreenLayout::Tall, 50, 80, 25, 79},
        {false, false, "/other", ScreenLayout::Plain, 25, 80, 0, 80},
    };
    for (const Case& c : cases) {
        Screen t(c.wide, c.tall, {c.option});
        EXPECT_EQ(t.sim.screen.layout, c.layout) << c.option;
        EXPECT_EQ(t.s.platform.rows(), c.rows) << c.option;
        EXPECT_EQ(t.s.platform.stride(), c.stride) << c.option;
        EXPECT_EQ(t.sim.console.top, c.consoleTop) << c.option;
        EXPECT_EQ(t.sim.console.width, c.consoleWidth) << c.option;
        EXPECT_EQ(t.sim.screen.windowsShown, c.layout != ScreenLayout::Plain) << c.option;
    }
}

TEST(ScreenMode, TheWideModeDrawsTheDividerOnEveryRow) {
    Screen t(true, true);
    for (int r = 0; r < 50; ++r) {
        Cell cell = t.s.platform.cellAt(r, 80);
        // The frame lines meet the divider with their corners.
        if (r == 0) EXPECT_EQ(cell.ch, 0xC3);
        else if (r == 6 || r == 24) EXPECT_EQ(cell.ch, 0xC5) << r;
        else if (r == 15 || r == 20) EXPECT_EQ(cell.ch, 0xB4) << r;
        else EXPECT_EQ(cell.ch, 0xB3) << r;
    }
}

// The whole screen after loading an example and tracing three instructions; F11 first clears the
// command window of the banner.
TEST(ScreenLayouts, GoldenScreensAfterATrace) {
    struct Case { bool wide; const char* golden; };
    const Case cases[] = {{true, "/tests/fixtures/screens/wide_after_trace.txt"},
                          {false, "/tests/fixtures/screens/tall_after_trace.txt"}};
    for (const Case& c : cases) {
        Screen t(c.wide, true, {sourceDir + "/examples/blink.hex"});
        rebuildScreen(t.sim, 0);
        t.s.run("trace 3");
        refreshWindows(t.sim);
        EXPECT_EQ(t.screen(), readFile(sourceDir + c.golden)) << c.golden;
    }
}

TEST(Frames, TitleCornersAndTheMarksOfFocusAndInsertMode) {
    Screen t(true, true, {}, HeadlessPlatform::Input::Keys);
    // At start the command window has the focus.
    EXPECT_EQ(t.row(24), "── Command window ◄- -► Home End Ins Del Esc F3 <Ctrl-Tab> ── [INS] " + line(12) +
                             "┼─ Disassembly " + line(37));
    for (int c = 0; c <= 80; ++c) EXPECT_EQ(t.attr(24, c), 0x0E) << c;
    EXPECT_EQ(t.attr(24, 81), 0x07);

    // A focused window's frame carries the key strip; drawn normal again the strip is gone. The
    // corner it shares with the where window stays a cross.
    drawFrame(t.sim, window::Registers, frameFocused);
    EXPECT_EQ(t.row(6), "── Registers ↑ ↓ PgUp PgDn Home End <Ctrl-Tab> " + line(33) + "┼─ Where " + line(43));
    EXPECT_EQ(t.attr(6, 0), 0x0E);
    EXPECT_EQ(t.attr(6, 81), 0x07);
    drawFrame(t.sim, window::Registers, frameNormal);
    EXPECT_EQ(t.row(6), "── Registers " + line(67) + "┼─ Where " + line(43));
    EXPECT_EQ(t.attr(6, 0), 0x07);

    // Ins switches the mark; the typed line is not changed by it.
    t.type({key::Ins, 'x', key::Enter});
    EXPECT_NE(t.row(24).find(" [OVR] "), std::string::npos);
    EXPECT_EQ(t.attr(24, 0), 0x0E);
}

TEST(Focus, CtrlTabVisitsTheFocusableWindowsInOrder) {
    {
        Screen t(true, true, {}, HeadlessPlatform::Input::Keys);
        t.type({key::CtrlTab, key::Down, key::CtrlTab, key::End, key::CtrlTab, key::Down, key::CtrlTab, 'x',
                key::Enter});
        EXPECT_EQ(t.win(window::Registers).first, 0x10);
        EXPECT_EQ(t.win(window::Where).first, 17);  // End: the newest entries
        EXPECT_EQ(t.win(window::Disassembly).first, (0x3FB + 1) % 1024);
        EXPECT_NE(t.s.platform.transcript().find(">x\n"), std::string::npos);
        // The focus is back on the command window; no other frame is highlighted.
        EXPECT_EQ(t.attr(24, 0), 0x0E);
        EXPECT_EQ(t.attr(6, 0), 0x07);
        EXPECT_EQ(t.attr(6, 81), 0x07);
    }
    {
        // The tall layout: only the registers window takes the focus.
        Screen t(false, true, {}, HeadlessPlatform::Input::Keys);
        t.type({key::CtrlTab, key::Down, key::CtrlTab, 'x', key::Enter});
        EXPECT_EQ(t.win(window::Registers).first, 0x10);
        EXPECT_NE(t.s.platform.transcript().find(">x\n"), std::string::npos);
    }
}

// A visit of one window with keys, from a given view; the view afterwards.
struct KeyCase {
    int window;
    uint16_t first, last;
    int key;
    uint16_t wantFirst, wantLast;
};

TEST(Focus, WindowKeyHandlersMoveTheirViews) {
    const KeyCase cases[] = {
        {window::Registers, 0x00, 0x7F, key::End, 0x80, 0xFF},
        {window::Registers, 0x80, 0xFF, key::Home, 0x00, 0x7F},
        {window::Registers, 0x80, 0xFF, key::PgUp, 0x00, 0x7F},  // 0x80 is not above the page
        {window::Registers, 0x90, 0x10F, key::PgUp, 0x10, 0x8F},
        {window::Registers, 0x00, 0x7F, key::PgDn, 0x80, 0xFF},
        {window::Registers, 0x10, 0x8F, key::PgDn, 0x80, 0xFF},
        {window::Registers, 0x00, 0x7F, key::Up, 0x00, 0x7F},
        {window::Registers, 0x80, 0xFF, key::Down, 0x80, 0xFF},
        {window::Registers, 0x00, 0x7F, key::Down, 0x10, 0x8F},
        {window::Registers, 0x10, 0x8F, key::Up, 0x00, 0x7F},
        {window::Registers, 0x10, 0x8F, 'x', 0x10, 0x8F},
        {window::Disassembly, 0x000, 0x018, key::Up, 0x3FF, 0x017},
        {window::Disassembly, 0x3FF, 0x017, key::Down, 0x000, 0x018},
        {window::Disassembly, 0x3F0, 0x008, key::PgDn, 0x009, 0x021},
        {window::Disassembly, 0x005, 0x01D, key::PgUp, 0x3EC, 0x004},
        {window::Disassembly, 0x123, 0x13B, key::Home, 0x000, 0x018},
        {window::Disassembly, 0x123, 0x13B, key::End, 0x3E7, 0x3FF},
    };
    for (const KeyCase& c : cases) {
        Screen t(true, false, {}, HeadlessPlatform::Input::Keys);
        WindowRecord& w = t.sim.screen.windows[c.window];
        w.first = c.first;
        w.last = c.last;
        t.s.platform.queueKey(c.key);
        t.s.platform.queueKey(key::CtrlTab);
        runWindowKeyHandler(t.sim, c.window);
        EXPECT_EQ(w.first, c.wantFirst) << c.window << " " << std::hex << c.first << " key " << c.key;
        EXPECT_EQ(w.last, c.wantLast) << c.window << " " << std::hex << c.first << " key " << c.key;
    }
}

TEST(Focus, WhereHandlerStaysBetweenTheNewestPageAndTheOldestEntry) {
    struct Case { uint64_t executed; uint16_t first; int key; uint16_t want; };
    const Case cases[] = {
        {5, 17, key::Home, 5},    {5, 5, key::Up, 5},        {100, 17, key::Up, 18},  {100, 100, key::Up, 100},
        {100, 17, key::Down, 17}, {100, 20, key::Down, 19},  {100, 17, key::PgUp, 34}, {100, 90, key::PgUp, 100},
        {100, 34, key::PgDn, 17}, {100, 40, key::PgDn, 23},  {100, 50, key::End, 17}, {5000, 17, key::Home, 2047},
    };
    for (const Case& c : cases) {
        Screen t(true, false, {}, HeadlessPlatform::Input::Keys);
        t.sim.run.totalCycles = c.executed;
        WindowRecord& w = t.sim.screen.windows[window::Where];
        w.first = c.first;
        t.s.platform.queueKey(c.key);
        t.s.platform.queueKey(key::CtrlTab);
        runWindowKeyHandler(t.sim, window::Where);
        EXPECT_EQ(w.first, c.want) << c.executed << " " << c.first << " key " << c.key;
    }
}

TEST(Focus, AFocusedWindowIsPaintedHighlightedAndGivesTheFocusBack) {
    Screen t(true, false, {sourceDir + "/examples/blink.hex"}, HeadlessPlatform::Input::Keys);
    // PgDn in the disassembly pages on by the window's height; the marker follows the PC.
    t.s.platform.queueKey(key::PgDn);
    t.s.platform.queueKey(key::EndOfInput);
    runWindowKeyHandler(t.sim, window::Disassembly);
    EXPECT_EQ(t.row(25).substr(t.row(25).find("│")), "│   0014              3fff  ADDLW   ff");
    // Left with the keyboard gone (the program is ending), the window was not drawn back: still yellow.
    EXPECT_EQ(t.attr(25, 84), 0x0E);
    EXPECT_EQ(t.attr(24, 81), 0x0E);
    t.s.platform.queueKey(key::Home);
    t.s.platform.queueKey(key::CtrlTab);
    runWindowKeyHandler(t.sim, window::Disassembly);
    EXPECT_EQ(t.row(25).substr(t.row(25).find("│")), "│-> 0000              1683  BSF     03,5");
    EXPECT_EQ(t.attr(25, 84), 0x07);
    EXPECT_EQ(t.attr(24, 81), 0x07);
}

TEST(Rebuild, F11InThePlainLayoutClearsTheScreenAndHomesTheCursor) {
    Screen t(false, false, {}, HeadlessPlatform::Input::Keys);
    t.type({'c', 'a', 'l', 'c', ' ', '4', '2', key::Enter, key::F11});
    // The next prompt stands at the top left of a cleared screen.
    EXPECT_EQ(t.row(0), ">");
    for (int r = 1; r < 25; ++r) EXPECT_EQ(t.row(r), "") << r;
}

TEST(Rebuild, F11ChoosesTheLayoutForTheSizeTheDisplayHasNow) {
    Screen t(true, true);
    t.s.platform.allowMode(ScreenMode::Text132x50, false);
    rebuildScreen(t.sim, 0);
    EXPECT_EQ(t.sim.screen.layout, ScreenLayout::Tall);
    EXPECT_EQ(t.sim.console.width, 79);
    t.s.platform.allowMode(ScreenMode::Text80x50, false);
    rebuildScreen(t.sim, 0);
    EXPECT_EQ(t.sim.screen.layout, ScreenLayout::Plain);
    EXPECT_EQ(t.s.platform.rows(), 25);
    t.s.platform.allowMode(ScreenMode::Text132x50, true);
    rebuildScreen(t.sim, 0);
    EXPECT_EQ(t.sim.screen.layout, ScreenLayout::Wide);
    EXPECT_EQ(t.row(24).find("── Command window "), 0u);
    // The tall-mode option still holds back the wide mode.
    Screen v(true, true, {"/vga"});
    rebuildScreen(v.sim, 0);
    EXPECT_EQ(v.sim.screen.layout, ScreenLayout::Tall);
}

// A display a row short of 80 x 25 gets the plain console with 24 rows: the live displays take the
// last rows it shows. F11 on a display that has 25 rows again gives them back, the trace moved down.
TEST(Rebuild, ThePlainConsoleOfADisplayOfTwentyFourRows) {
    Session s;
    s.platform.allowMode(ScreenMode::Text80x25, false);
    static char program[] = "kestrel";
    char* argv[] = {program};
    startUp(s.sim, 1, argv);
    Simulator& sim = s.sim;
    EXPECT_EQ(s.platform.rows(), 24);
    EXPECT_EQ(sim.console.height, 24);
    EXPECT_EQ(sim.userScreen.limitRow, 23);
    s.run("oscope 1 B0 B1");
    EXPECT_EQ(sim.userScreen.limitRow, 22);
    EXPECT_EQ(userCell(sim, 22, 0).ch, 'B');
    EXPECT_EQ(userCell(sim, 23, 1).ch, '1');
    for (int i = 0; i < 30; ++i) s.run("calc 1");
    // The console scrolls on its last row.
    EXPECT_EQ(s.platform.rowText(21).substr(0, 8), ">calc 1 ");
    EXPECT_EQ(s.platform.rowText(22).substr(0, 5), "0001 ");
    EXPECT_EQ(s.platform.cursorRow(), 23);

    s.platform.allowMode(ScreenMode::Text80x25, true);
    rebuildScreen(sim, 0);
    EXPECT_EQ(s.platform.rows(), 25);
    EXPECT_EQ(sim.console.height, 25);
    EXPECT_EQ(sim.userScreen.limitRow, 23);
    EXPECT_EQ(userCell(sim, 22, 0).ch, ' ');
    EXPECT_EQ(userCell(sim, 23, 1).ch, '0');
    EXPECT_EQ(userCell(sim, 24, 1).ch, '1');
    s.run("oscope off");
    EXPECT_EQ(sim.userScreen.limitRow, 24);
}

TEST(WatchRegs, ListsSetsAndRefusesRegisters) {
    Session s;
    s.sim.cpu.regs[registerMap[5]] = 0xA5;
    EXPECT_EQ(s.run("watchregs"), "No watch regs\n");
    EXPECT_EQ(s.run("watchregs 5 6,7"), "");
    EXPECT_EQ(s.run("watchregs"), "005: a5   006: 00   007: 00   \n");
    EXPECT_EQ(s.run("watchregs 1ff"), "             reg?\n");
    EXPECT_EQ(s.run("watchregs zz"), "            number?\n            reg?\n");
    EXPECT_EQ(s.sim.screen.watchCount, 3);
    std::string many = "watchregs";
    for (int i = 0; i < 25; ++i) many.append(" ").append(std::to_string(10 + i));
    s.run(many);
    std::string listed = s.run("watchregs");
    EXPECT_EQ(listed.substr(0, 20), "010: 00   011: 00   ");
    EXPECT_EQ(listed.substr(listed.size() - 9), "033: 00\n\n");
    EXPECT_EQ(s.sim.screen.watchCount, 24);
    EXPECT_EQ(s.run("watchregs oFf"), "");
    EXPECT_EQ(s.run("watchregs"), "No watch regs\n");
}

TEST(WatchRegs, ThePlainLayoutGivesThemRowsOfTheUserScreen) {
    Session s;
    s.sim.userScreen.cells[15 * 80 + 3] = Cell{'x', 0x07};
    s.run("watchregs 5");
    EXPECT_EQ(s.sim.userScreen.cells[15 * 80 + 3].ch, ' ');
    EXPECT_EQ(s.sim.userScreen.limitRow, 14);
    s.run("watchregs off");
    EXPECT_EQ(s.sim.userScreen.limitRow, 24);
}

// A loop counting register 0x0C, watched in the plain layout: the items are drawn on the
// swapped-in user screen when the run starts and again on every 18th tick.
TEST(WatchRegs, DrawnLiveOnTicksDuringARun) {
    struct Case { uint32_t ticks; bool redrawn; };
    for (Case c : {Case{17, false}, Case{18, true}}) {
        Session s;
        resetInternal(s.sim);
        s.sim.cpu.program[0] = 0x0A8C;  // incf 0c,f
        s.sim.cpu.program[1] = 0x2800;  // goto 0
        s.run("watchregs c 3");
        s.platform.advanceTicks(c.ticks);
        s.run("execute 400");
        std::string row;
        for (int k = 0; k < 20; ++k) row.push_back(static_cast<char>(s.sim.userScreen.cells[14 * 80 + k].ch));
        if (c.redrawn) {
            EXPECT_NE(row, "00C: 00   003: 18   ");
            EXPECT_EQ(row.substr(0, 5), "00C: ");
        } else {
            EXPECT_EQ(row, "00C: 00   003: 18   ");
        }
        // The command window is the console again.
        EXPECT_EQ(s.platform.rowText(14).substr(0, 5) == "00C: ", false);
    }
}

TEST(WatchRegs, TheWatchWindowShowsThemAfterEveryCommand) {
    Screen t(false, true);
    t.sim.cpu.regs[registerMap[0x0C]] = 0x3E;
    t.s.run("watchregs c 85");
    refreshWindows(t.sim);
    EXPECT_EQ(t.row(21), "00C: 3E   085: 1F");
}

TEST(RegDisplay, SelectsRegistersForTheListings) {
    Session s;
    EXPECT_EQ(s.run("regdisplay 20,2f 40"), "");
    std::string listing = s.run("registers");
    EXPECT_NE(listing.find("\n020: "), std::string::npos);
    EXPECT_EQ(listing.find("\n030: "), std::string::npos);
    size_t row40 = listing.find("\n040: ");
    ASSERT_NE(row40, std::string::npos);
    EXPECT_EQ(listing.substr(row40 + 6, 7), "00     ");
    struct Case { const char* line; const char* error; };
    const Case errors[] = {{"showregs 30,30", "              out of range\n"},
                           {"regdisplay 100", "              out of range\n"},
                           {"regdisplay 2f,20", "                out of range\n"},
                           {"regdisplay 5 zz", "               out of range\n"}};
    for (const Case& c : errors) {
        EXPECT_EQ(s.run(c.line), c.error) << c.line;
        EXPECT_TRUE(s.sim.screen.regDisplay[0x40]) << c.line;
        EXPECT_TRUE(s.sim.screen.regDisplay[0x2F]) << c.line;
    }
    s.run("regdisplay");
    EXPECT_FALSE(s.sim.screen.regDisplay[0x40]);
    EXPECT_TRUE(s.sim.screen.regDisplay[0x1F]);
}

}  // namespace
}  // namespace kestrel::test

namespace kestrel::test {
namespace {

// The three-file program, its sources beside it, started in the 132 x 50 layout.
struct SourceScreen {
    std::unique_ptr<Screen> t;
    explicit SourceScreen(HeadlessPlatform::Input input = HeadlessPlatform::Input::Lines)
        : t(std::make_unique<Screen>(
              true, false, std::vector<std::string>{sourceDir + "/tests/fixtures/cod/source/main.cod"}, input)) {}
    // The disassembly window's text row r (0 is its first), from its left frame on.
    std::string codeRow(int r) const {
        std::string row = t->row(25 + r);
        return row.substr(row.find("│"));
    }
    void command(const std::string& line) {
        t->s.run(line);
        refreshWindows(t->sim);
    }
};

TEST(SourceWindow, ShowsTheProgramCountersFileWithItsLineAndTheBreakpoints) {
    SourceScreen p;
    Screen& t = *p.t;
    p.command("b main.asm:23");
    p.command("showsource on");
    EXPECT_EQ(t.row(24).substr(t.row(24).find("┼")), "┼─ main.asm " + line(40));
    EXPECT_EQ(t.attr(24, 80), 0x0E);  // the corner stays the focused command window's
    EXPECT_EQ(t.attr(24, 81), 0x07);
    EXPECT_EQ(p.codeRow(0), "│      13          bcf     PORTB, 0");
    EXPECT_EQ(p.codeRow(5), "│->    18          movlw   3");
    EXPECT_EQ(p.codeRow(10), "│  *   23          decfsz  count, F");
    EXPECT_EQ(p.codeRow(16), "│      29          end");
    EXPECT_EQ(p.codeRow(17), "│");
    // The program counter's line in reverse video across the window, the others plain.
    for (int c = 81; c < 131; ++c) EXPECT_EQ(t.attr(30, c), 0x70) << c;
    EXPECT_EQ(t.attr(29, 81), 0x07);

    // Into the subroutine: its file, and the where window gives each entry's position.
    p.command("g main.asm:22");
    p.command("step");
    EXPECT_EQ(t.row(24).substr(t.row(24).find("┼")), "┼─ sub.inc " + line(41));
    EXPECT_EQ(p.codeRow(2), "│->     3          movf    count, W");
    EXPECT_EQ(t.attr(27, 90), 0x70);
    const std::string where = t.row(6 + t.win(window::Where).height);
    EXPECT_EQ(where.substr(where.find("│")), "│   0004              200a  CALL    00a main.asm:22");

    // Off again: the disassembly at the program counter under its own title.
    p.command("showsource off");
    EXPECT_EQ(t.row(24).substr(t.row(24).find("┼")), "┼─ Disassembly " + line(37));
    EXPECT_EQ(p.codeRow(5), "│-> 000a sub_add_to_ac080c  MOVF    count,W");
}

TEST(SourceWindow, SInTheFocusedWindowSwitchesAndTheKeysMoveByLines) {
    SourceScreen p(HeadlessPlatform::Input::Keys);
    Screen& t = *p.t;
    t.s.platform.queueKey('s');
    t.s.platform.queueKey(key::Down);
    t.s.platform.queueKey(key::EndOfInput);
    runWindowKeyHandler(t.sim, window::Disassembly);
    EXPECT_EQ(t.row(24).substr(t.row(24).find("┼")), "┼─ main.asm ↑↓ PgUp PgDn Home End S C <Ctrl-Tab>" + line(4));
    EXPECT_EQ(p.codeRow(0), "│      14          endm");
    EXPECT_EQ(p.codeRow(4), "│->    18          movlw   3");
    // End shows the file's last page; S again, the disassembly with its key strip.
    t.s.platform.queueKey(key::End);
    t.s.platform.queueKey(key::EndOfInput);
    runWindowKeyHandler(t.sim, window::Disassembly);
    EXPECT_EQ(p.codeRow(0), "│       5          cblock 0x0C");
    t.s.platform.queueKey('S');
    t.s.platform.queueKey(key::CtrlTab);
    runWindowKeyHandler(t.sim, window::Disassembly);
    EXPECT_EQ(t.row(24).substr(t.row(24).find("┼")), "┼─ Disassembly " + line(37));
    EXPECT_EQ(p.codeRow(5), "│-> 0000 start        3003  MOVLW   03");
    EXPECT_FALSE(t.sim.screen.sourceView);
}

}  // namespace
}  // namespace kestrel::test

namespace kestrel::test {
namespace {

TEST(SourceWindow, CInTheFocusedWindowShowsTheExecutionsOfEachLineOrAddress) {
    SourceScreen p(HeadlessPlatform::Input::Keys);
    Screen& t = *p.t;
    t.sim.profile.on = true;
    t.sim.run.cycleLimit = 40;
    t.sim.cpu.run(t.sim);
    t.s.platform.queueKey('s');
    t.s.platform.queueKey('c');
    t.s.platform.queueKey(key::EndOfInput);
    runWindowKeyHandler(t.sim, window::Disassembly);
    EXPECT_EQ(t.row(24).substr(t.row(24).find("┼")), "┼─ main.asm ↑↓ PgUp PgDn Home End S C <Ctrl-Tab>" + line(4));
    // A line with code shows the executions of its word that ran most often; a macro's words
    // count on the lines of its body.
    EXPECT_EQ(p.codeRow(0), "│               7          acc");
    EXPECT_EQ(p.codeRow(5), "│      3 ->    12          bsf     PORTB, 0");
    EXPECT_EQ(p.codeRow(11), "│      2       18          movlw   3");
    EXPECT_EQ(p.codeRow(14), "│              21          pulse");
    EXPECT_EQ(p.codeRow(16), "│      3       23          decfsz  count, F");
    // The disassembly shows each address's executions; C again hides them.
    t.s.platform.queueKey('s');
    t.s.platform.queueKey(key::EndOfInput);
    runWindowKeyHandler(t.sim, window::Disassembly);
    EXPECT_EQ(t.row(24).substr(t.row(24).find("┼")), "┼─ Disassembly ↑↓ PgUp PgDn Home End S C <Ctrl-Tab>" + line(1));
    EXPECT_EQ(p.codeRow(4), "│         0 03ff              3fff  ADDLW   ff");
    EXPECT_EQ(p.codeRow(7), "│->       3 0002 main_loop_wit1406  BSF     PORTB,0");
    t.s.platform.queueKey('C');
    t.s.platform.queueKey(key::EndOfInput);
    runWindowKeyHandler(t.sim, window::Disassembly);
    EXPECT_EQ(p.codeRow(7), "│-> 0002 main_loop_wit1406  BSF     PORTB,0");
}

}  // namespace
}  // namespace kestrel::test

// The terminal renderer: cells in, the byte stream a terminal receives out.
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal_code_page.h"
#include "platform/terminal_renderer.h"

namespace kestrel {
namespace {

// Cells sit at r * stride + c, as the renderer reads them. Cells never put are expected to come
// out as blanks in the colours of attribute 0x07, which the expected strings below rely on.
struct Screen {
    std::array<Cell, Platform::maxRows * Platform::maxColumns> cells{};
    int rows = 2;
    int stride = 4;
    void put(int r, int c, uint8_t ch, uint8_t attr = 0x07) { cells[r * stride + c] = Cell{ch, attr}; }
};

// Returns only the bytes of this one frame. The renderer remembers what it sent before, so a
// second call on the same renderer yields just the differences.
std::string frame(TerminalRenderer& r, const Screen& s, int cursorRow = 0, int cursorColumn = 0) {
    std::string out;
    r.frame(s.cells.data(), s.rows, s.stride, cursorRow, cursorColumn, out);
    return out;
}

TEST(TerminalRenderer, FirstFrameClearsAndSendsEveryCell) {
    TerminalRenderer r;
    r.setTerminalSize(2, 4);
    Screen s;
    s.put(0, 0, 'A');
    s.put(1, 3, 'B', 0x1E);
    // Colours are sent only where they change: the three blanks of the second row follow the A
    // without a new sequence, and B brings its own. The cursor counts from 0 here and from 1 on
    // the wire, so (1, 2) ends as 2;3.
    EXPECT_EQ(frame(r, s, 1, 2),
              "\x1b[?25l\x1b[0m\x1b[2J"
              "\x1b[1;1H\x1b[37;40mA   "
              "\x1b[2;1H   \x1b[93;44mB"
              "\x1b[2;3H\x1b[?25h");
}

TEST(TerminalRenderer, OnlyChangedCellsAreSentAgain) {
    TerminalRenderer r;
    r.setTerminalSize(2, 4);
    Screen s;
    frame(r, s);
    EXPECT_EQ(frame(r, s), "");  // nothing changed, cursor in place
    s.put(0, 1, 'x');
    s.put(0, 2, 'y');
    s.put(1, 0, 'z', 0x70);
    // Neighbouring changes share one cursor move, so x and y go out together. They need no colour
    // sequence because the colours left by the previous frame still hold.
    EXPECT_EQ(frame(r, s, 1, 1), "\x1b[?25l\x1b[1;2Hxy\x1b[2;1H\x1b[30;47mz\x1b[2;2H\x1b[?25h");
    EXPECT_EQ(frame(r, s, 0, 3), "\x1b[1;4H");  // only the cursor moved
}

TEST(TerminalRenderer, ResizeAndModeChangeRepaintEverything) {
    TerminalRenderer r;
    r.setTerminalSize(2, 4);
    Screen s;
    frame(r, s);
    // One column fewer than the stride of 4, with the cells untouched.
    r.setTerminalSize(2, 3);
    std::string out = frame(r, s);
    // The fourth column is cut, and the last row asks for a bigger terminal.
    EXPECT_EQ(out, "\x1b[?25l\x1b[0m\x1b[2J\x1b[1;1H\x1b[37;40m   \x1b[2;1H\x1b[30;47mPle\x1b[1;1H\x1b[?25h");
    // The terminal size stays as it was, so the new stride alone must force the repaint. Searching
    // backwards from position 0 makes this a test of the prefix only.
    s.stride = 3;
    EXPECT_EQ(frame(r, s).rfind("\x1b[?25l\x1b[0m\x1b[2J", 0), 0u);
}

TEST(TerminalRenderer, AttributesMapPcColoursToAnsi) {
    // The low four bits are the foreground and the high four the background. PC colours have blue
    // in bit 0 and red in bit 2, ANSI the reverse, and bit 3 selects the bright range. So 0xC1
    // gives blue 34 on bright red 101: the top bit brightens the background instead of blinking.
    struct Case {
        uint8_t attr;
        const char* sgr;
    } cases[] = {
        {0x07, "\x1b[37;40m"}, {0x70, "\x1b[30;47m"}, {0x0E, "\x1b[93;40m"}, {0x1F, "\x1b[97;44m"},
        {0x04, "\x1b[31;40m"}, {0x27, "\x1b[37;42m"}, {0x0B, "\x1b[96;40m"}, {0xC1, "\x1b[34;101m"},
        {0x08, "\x1b[90;40m"}, {0x65, "\x1b[35;43m"},
    };
    for (const Case& c : cases) {
        std::string out;
        TerminalRenderer::appendAttribute(c.attr, out);
        EXPECT_EQ(out, c.sgr) << std::hex << int(c.attr);
    }
}

TEST(TerminalRenderer, CodePage437CellsAreSentAsUtf8) {
    TerminalRenderer r;
    r.setTerminalSize(1, 8);
    Screen s;
    s.rows = 1;
    s.stride = 8;
    const uint8_t chars[8] = {0xDA, 0xC4, 0xBF, 0xB3, 0x10, 0x18, 0x7F, 0x00};
    for (int c = 0; c < 8; ++c) s.put(0, c, chars[c]);
    // Codes below 0x20 and 0x7F must leave as glyphs, since a terminal would act on the raw bytes
    // as controls. The zero in the last cell becomes a blank.
    EXPECT_EQ(frame(r, s), "\x1b[?25l\x1b[0m\x1b[2J\x1b[1;1H\x1b[37;40m"
                           "\u250C\u2500\u2510\u2502\u25BA\u2191\u2302 "
                           "\x1b[1;1H\x1b[?25h");
}

// What a terminal shows after the renderer's output: the moves, clears and characters it uses.
struct Terminal {
    int rows, columns;
    std::vector<std::u32string> grid;
    // Counted from 0, unlike the positions in the escape sequences.
    int row = 0, column = 0;
    Terminal(int rows, int columns) : rows(rows), columns(columns), grid(rows, std::u32string(columns, U' ')) {}

    // Nothing is carried over between calls, so bytes must hold whole escape sequences and whole
    // UTF-8 characters.
    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            if (bytes[i] == '\x1b') {
                // The search starts behind the escape and its bracket and stops at the letter that
                // ends the sequence. Colours and cursor visibility are passed over without effect.
                size_t end = bytes.find_first_of("HJmlh", i + 2);
                std::string params = bytes.substr(i + 2, end - i - 2);
                char final = bytes[end];
                if (final == 'H') std::sscanf(params.c_str(), "%d;%d", &row, &column), --row, --column;
                if (final == 'J') grid.assign(rows, std::u32string(columns, U' '));
                i = end + 1;
                continue;
            }
            // One UTF-8 character.
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            // The mask keeps the payload of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
            // four bytes. E2 94 80 gives 2, then 0x94, then 0x2500.
            char32_t u = n == 1 ? b : b & (0x3F >> (n - 1));
            for (int k = 1; k < n; ++k) u = u << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
            i += static_cast<size_t>(n);
            // An EXPECT does not stop the test, so the same condition is repeated below to keep
            // the write inside the grid.
            EXPECT_TRUE(row >= 0 && row < rows && column >= 0 && column < columns) << row << "," << column;
            if (row >= 0 && row < rows && column >= 0 && column < columns) grid[row][column] = u;
            // The cursor stays in the last column instead of wrapping, so the renderer has to
            // position each row itself.
            if (column < columns - 1) ++column;
        }
    }
    // Each character outside ASCII becomes one question mark, which keeps the columns aligned. For
    // a blank row the search returns npos, and adding 1 wraps to 0, giving an empty string.
    std::string text(int r) const {
        std::string s;
        for (char32_t u : grid[r]) s.push_back(u < 0x80 ? static_cast<char>(u) : '?');
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
};

TEST(TerminalRenderer, ASmallTerminalShowsTheCursorsRowsAndAsksForTheSizeNeeded) {
    // The notice takes the last terminal row, leaving terminalRows - 1 for the screen. The view
    // moves down just far enough to show the cursor: row 24 on 20 terminal rows gives 24 - 19 + 1
    // = 6, while row 3 needs no shift.
    struct Case { int rows, stride, terminalRows, terminalColumns, cursorRow; const char* notice; int firstShown; };
    const Case cases[] = {
        {25, 80, 20, 60, 24, "Please enlarge the terminal to at least 80 x 24", 6},
        {25, 80, 20, 60, 3, "Please enlarge the terminal to at least 80 x 24", 0},
        {24, 80, 23, 80, 23, "Please enlarge the terminal to at least 80 x 24", 2},
        {25, 80, 24, 80, 24, "Please enlarge the terminal to 80 x 25, or press F11 for a layout that fits", 2},
        {50, 132, 25, 80, 49, "Please enlarge the terminal to 132 x 50, or press F11 for a layout that fits", 26},
        {50, 80, 50, 79, 30, "Please enlarge the terminal to 80 x 50, or press F11 for a layout that fits", 0},
    };
    for (const Case& c : cases) {
        TerminalRenderer r;
        r.setTerminalSize(c.terminalRows, c.terminalColumns);
        std::array<Cell, Platform::maxRows * Platform::maxColumns> cells{};
        for (int row = 0; row < c.rows; ++row) {
            // Each row carries its own number, so the text read back tells which row was shown
            // where.
            std::string label = "row " + std::to_string(row);
            for (size_t k = 0; k < label.size(); ++k) cells[row * c.stride + k] = Cell{uint8_t(label[k]), 0x07};
        }
        std::string out;
        r.frame(cells.data(), c.rows, c.stride, c.cursorRow, 2, out);
        Terminal t(c.terminalRows, c.terminalColumns);
        t.feed(out);
        for (int row = 0; row < c.terminalRows - 1; ++row)
            EXPECT_EQ(t.text(row), "row " + std::to_string(c.firstShown + row)) << c.terminalRows << " " << row;
        EXPECT_EQ(t.text(c.terminalRows - 1), std::string(c.notice).substr(0, c.terminalColumns)) << c.terminalRows;
        // The cursor moves with the view: row 24 with 6 as the first row shown lands on row 18.
        EXPECT_EQ(t.row, c.cursorRow - c.firstShown);
        EXPECT_EQ(t.column, 2);
        // Once the terminal is big enough again, the whole screen comes back.
        r.setTerminalSize(c.rows, c.stride);
        out.clear();
        r.frame(cells.data(), c.rows, c.stride, c.cursorRow, 2, out);
        // This terminal starts blank, so the labels appear only if the renderer sends the
        // unchanged cells again.
        Terminal big(c.rows, c.stride);
        big.feed(out);
        for (int row = 0; row < c.rows; ++row) EXPECT_EQ(big.text(row), "row " + std::to_string(row));
    }
}

TEST(CodePage437, GlyphsOfTheControlCodes) {
    EXPECT_EQ(codePage437ToUnicode(0x01), U'\u263A');
    EXPECT_EQ(codePage437ToUnicode(0x10), U'\u25BA');
    EXPECT_EQ(codePage437ToUnicode(0x11), U'\u25C4');
    EXPECT_EQ(codePage437ToUnicode(0x18), U'\u2191');
    EXPECT_EQ(codePage437ToUnicode(0x19), U'\u2193');
    EXPECT_EQ(codePage437ToUnicode(0x1F), U'\u25BC');
    EXPECT_EQ(codePage437ToUnicode(0x7F), U'\u2302');
    // 0x7F is left out because it has a glyph of its own, checked above.
    for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(codePage437ToUnicode(static_cast<uint8_t>(c)), static_cast<char32_t>(c));
}

TEST(CodePage437, HighHalfAgreesWithIconv) {
    // Naming the byte order keeps iconv from writing a byte order mark, so the four output bytes
    // are the character itself on a little-endian host.
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter";
    for (int c = 0x80; c < 0x100; ++c) {
        char in = static_cast<char>(c);
        char32_t u = 0;
        // iconv advances both pointers and lowers both counts, so they are set up anew for each
        // character.
        char* ip = &in;
        char* op = reinterpret_cast<char*>(&u);
        size_t il = 1, ol = sizeof u;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
        EXPECT_EQ(codePage437ToUnicode(static_cast<uint8_t>(c)), u) << std::hex << c;
        uint8_t back = 0;
        // The way back must give the same byte, which also proves that no two codes of the high
        // half share a character.
        EXPECT_TRUE(unicodeToCodePage437(u, back));
        EXPECT_EQ(back, c);
    }
    iconv_close(cd);
}

}  // namespace
}  // namespace kestrel

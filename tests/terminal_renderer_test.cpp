// The terminal renderer: cells in, the byte stream a terminal receives out.
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <string>

#include "platform/terminal_code_page.h"
#include "platform/terminal_renderer.h"

namespace kestrel {
namespace {

struct Screen {
    std::array<Cell, Platform::maxRows * Platform::maxColumns> cells{};
    int rows = 2;
    int stride = 4;
    void put(int r, int c, uint8_t ch, uint8_t attr = 0x07) { cells[r * stride + c] = Cell{ch, attr}; }
};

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
    EXPECT_EQ(frame(r, s, 1, 1), "\x1b[?25l\x1b[1;2Hxy\x1b[2;1H\x1b[30;47mz\x1b[2;2H\x1b[?25h");
    EXPECT_EQ(frame(r, s, 0, 3), "\x1b[1;4H");  // only the cursor moved
}

TEST(TerminalRenderer, ResizeAndModeChangeRepaintEverything) {
    TerminalRenderer r;
    r.setTerminalSize(2, 4);
    Screen s;
    frame(r, s);
    r.setTerminalSize(2, 3);
    std::string out = frame(r, s);
    EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0m\x1b[2J", 0), 0u);
    EXPECT_EQ(out, "\x1b[?25l\x1b[0m\x1b[2J\x1b[1;1H\x1b[37;40m   \x1b[2;1H   \x1b[1;1H\x1b[?25h");  // the fourth column is cut
    s.stride = 3;
    EXPECT_EQ(frame(r, s).rfind("\x1b[?25l\x1b[0m\x1b[2J", 0), 0u);
}

TEST(TerminalRenderer, AttributesMapPcColoursToAnsi) {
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
    EXPECT_EQ(frame(r, s), "\x1b[?25l\x1b[0m\x1b[2J\x1b[1;1H\x1b[37;40m"
                           "\u250C\u2500\u2510\u2502\u25BA\u2191\u2302 "
                           "\x1b[1;1H\x1b[?25h");
}

TEST(CodePage437, GlyphsOfTheControlCodes) {
    EXPECT_EQ(codePage437ToUnicode(0x01), U'\u263A');
    EXPECT_EQ(codePage437ToUnicode(0x10), U'\u25BA');
    EXPECT_EQ(codePage437ToUnicode(0x11), U'\u25C4');
    EXPECT_EQ(codePage437ToUnicode(0x18), U'\u2191');
    EXPECT_EQ(codePage437ToUnicode(0x19), U'\u2193');
    EXPECT_EQ(codePage437ToUnicode(0x1F), U'\u25BC');
    EXPECT_EQ(codePage437ToUnicode(0x7F), U'\u2302');
    for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(codePage437ToUnicode(static_cast<uint8_t>(c)), static_cast<char32_t>(c));
}

TEST(CodePage437, HighHalfAgreesWithIconv) {
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter";
    for (int c = 0x80; c < 0x100; ++c) {
        char in = static_cast<char>(c);
        char32_t u = 0;
        char* ip = &in;
        char* op = reinterpret_cast<char*>(&u);
        size_t il = 1, ol = sizeof u;
        ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
        EXPECT_EQ(codePage437ToUnicode(static_cast<uint8_t>(c)), u) << std::hex << c;
        uint8_t back = 0;
        EXPECT_TRUE(unicodeToCodePage437(u, back));
        EXPECT_EQ(back, c);
    }
    iconv_close(cd);
}

}  // namespace
}  // namespace kestrel

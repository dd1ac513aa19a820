#include "platform/terminal_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/terminal_code_page.h"

namespace kestrel {

namespace {

// PC colour numbers (blue 1, green 2, red 4) to ANSI ones (red 1, green 2, blue 4).
constexpr int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void appendMove(int row, int column, std::string& out) {
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, column + 1);
    out.append(buf, static_cast<size_t>(n));
}

}  // namespace

void TerminalRenderer::appendAttribute(uint8_t attr, std::string& out) {
    int fg = attr & 0x0F;
    int bg = attr >> 4;
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dm", (fg & 8 ? 90 : 30) + ansiColour[fg & 7],
                          (bg & 8 ? 100 : 40) + ansiColour[bg & 7]);
    out.append(buf, static_cast<size_t>(n));
}

void TerminalRenderer::setTerminalSize(int rows, int columns) {
    if (rows == terminalRows && columns == terminalColumns) return;
    terminalRows = rows;
    terminalColumns = columns;
    valid = false;
}

void TerminalRenderer::notice(int rows, int columns, int terminalRows, int terminalColumns, char* out,
                              size_t size) {
    // The plain console has 24 rows on a terminal that has no more, and 25 on a taller one.
    const bool plain = rows <= 25 && columns <= 80;
    if (plain && (terminalRows < 24 || terminalColumns < 80))
        std::snprintf(out, size, "Please enlarge the terminal to at least 80 x 24");
    else
        std::snprintf(out, size, "Please enlarge the terminal to %d x %d, or press F11 for a layout that fits", columns,
                      rows);
}

void TerminalRenderer::frame(const Cell* cells, int rows, int stride, int cursorRow, int cursorColumn,
                             std::string& out) {
    bool full = !valid || rows != shownRows || stride != shownStride;
    bool drawing = false;
    if (full) {
        // Erasing takes the current background, so the attribute is reset first.
        out += "\x1b[?25l\x1b[0m\x1b[2J";
        drawing = true;
        valid = true;
        shownRows = rows;
        shownStride = stride;
        attrShown = -1;
        cursorRowShown = cursorColumnShown = -1;
    }
    // A terminal too small for the screen keeps its last row for the notice (when it has more
    // than one) and shows the rows and columns that hold the cursor.
    const bool fits = terminalRows >= rows && terminalColumns >= stride;
    const bool noticeShown = !fits && terminalRows > 1;
    const int visibleRows = std::min(rows, terminalRows - (noticeShown ? 1 : 0));
    const int visibleColumns = std::min({stride, terminalColumns, Platform::maxColumns});
    // The screen cell the terminal's top left shows.
    const int rowOffset = std::clamp(cursorRow - visibleRows + 1, 0, std::max(0, rows - visibleRows));
    const int columnOffset = std::clamp(cursorColumn - visibleColumns + 1, 0, std::max(0, stride - visibleColumns));

    // Where the terminal's cursor is while cells are written; -1 when not known.
    int atRow = cursorRowShown;
    int atColumn = cursorColumnShown;
    auto send = [&](int r, int c, Cell cell) {
        Cell& old = shown[r * Platform::maxColumns + c];
        if (!full && old == cell) return;
        if (!drawing) {
            out += "\x1b[?25l";
            drawing = true;
        }
        if (atRow != r || atColumn != c) appendMove(r, c, out);
        if (cell.attr != attrShown) {
            appendAttribute(cell.attr, out);
            attrShown = cell.attr;
        }
        char utf8[4];
        out.append(utf8, encodeUtf8(codePage437ToUnicode(cell.ch), utf8));
        old = cell;
        atRow = r;
        // Auto-wrap is off, so the cursor stays in the last column; it is then not known.
        atColumn = c + 1 < terminalColumns ? c + 1 : -1;
    };
    for (int r = 0; r < visibleRows; ++r)
        for (int c = 0; c < visibleColumns; ++c) send(r, c, cells[(r + rowOffset) * stride + c + columnOffset]);
    if (noticeShown && visibleRows < Platform::maxRows) {
        char text[96];
        notice(rows, stride, terminalRows, terminalColumns, text, sizeof text);
        size_t length = std::strlen(text);
        for (int c = 0; c < visibleColumns; ++c)
            send(visibleRows, c, Cell{static_cast<uint8_t>(static_cast<size_t>(c) < length ? text[c] : ' '), 0x70});
    }
    int row = std::clamp(cursorRow - rowOffset, 0, std::max(0, visibleRows - 1));
    int column = std::clamp(cursorColumn - columnOffset, 0, std::max(0, visibleColumns - 1));
    if (drawing || row != cursorRowShown || column != cursorColumnShown) {
        appendMove(row, column, out);
        cursorRowShown = row;
        cursorColumnShown = column;
    }
    if (drawing) out += "\x1b[?25h";
}

}  // namespace kestrel

#include "screen/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "shell/platform.h"

namespace kestrel {

namespace {
constexpr uint8_t normal = 0x07;
constexpr Cell blank{' ', normal};
}  // namespace

void Console::print(const char* text) {
    printLog(text);
    printScreen(text);
}

// The formatted text is cut to 511 characters, the buffer less its null.
void Console::printf(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    print(buf);
}

// The log is flushed with every text, so a full disk shows at the print that hit it and nothing
// printed before a crash is lost.
void Console::printLog(const char* text) {
    if (!log) return;
    size_t n = std::strlen(text);
    if (std::fwrite(text, 1, n, log) != n || std::fflush(log) != 0) {
        // This goes to the screen alone, because print would write to the failing log again.
        printScreen("Error writing to output file!  Output closed!\n");
        closeLog();
    }
}

void Console::newLine() {
    cursorColumn = 0;
    // Scrolling by one row leaves the cursor on the last row, now blank.
    if (++cursorRow >= height) {
        scrollUp(1);
        cursorRow = height - 1;
    }
}

// Writing into the last column wraps at once; reaching the window's height scrolls it.
void Console::advance() {
    if (++cursorColumn >= width) {
        newLine();
        wrapRow = cursorRow;
    }
}

void Console::putAndAdvance(uint8_t c) {
    platform->putCell(top + cursorRow, left + cursorColumn, c, normal);
    advance();
}

void Console::printScreen(const char* text) {
    size_t length = std::strlen(text);
    if (mirror) platform->mirrorText(text, length);
    for (const char* p = text; *p; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (c == '\n' && wrapRow == cursorRow && cursorColumn == 0) {
            // The row above is full: the text filled it to its last column, and wrapping ended it
            // (carriage returns between them moved nothing).
            wrapRow = -1;
            continue;
        }
        if (c != '\r') wrapRow = -1;
        if (c == '\r') {
            cursorColumn = 0;
        } else if (c == '\n') {
            newLine();
        } else if (c == '\t') {
            // Blank a cell and step on until the column reached is 7 modulo 8 or the last one; that
            // column keeps its cell, and the cursor then moves past it.
            do {
                platform->putCell(top + cursorRow, left + cursorColumn, ' ', normal);
                ++cursorColumn;
            } while (cursorColumn % 8 != 7 && cursorColumn < width - 1);
            advance();
        } else {
            putAndAdvance(c);
        }
    }
    placeHardwareCursor();
}

// Puts any code into a cell as it is: unlike printScreen, it does not act on line ends or tabs.
void Console::printChar(uint8_t c) {
    char text[2] = {static_cast<char>(c), '\0'};
    printLog(text);
    if (mirror) platform->mirrorText(text, 1);
    putAndAdvance(c);
    placeHardwareCursor();
}

void Console::placeHardwareCursor() { platform->setCursor(top + cursorRow, left + cursorColumn); }

// Blanks rows from the top of the window, at most all of them, and leaves the cursor where it was.
void Console::clearRows(int n) {
    n = std::min<int>(n, height);
    if (n > 0) platform->fillCells(top, left, n, width, blank);
}

void Console::moveCursor(int row, int column) {
    wrapRow = -1;
    cursorRow = static_cast<uint16_t>(std::clamp(row, 0, height - 1));
    cursorColumn = static_cast<uint16_t>(std::clamp(column, 0, width - 1));
    placeHardwareCursor();
}

// Wraps to the last column of the row above, and stays put in the top left corner.
void Console::cursorLeft(int n) {
    for (int i = 0; i < n; ++i) {
        if (cursorColumn > 0) {
            --cursorColumn;
        } else if (cursorRow > 0) {
            cursorColumn = width - 1;
            --cursorRow;
        }
        placeHardwareCursor();
    }
}

// Wraps to the start of the next row but never scrolls; in the last cell it stays.
void Console::cursorRight(int n) {
    for (int i = 0; i < n; ++i) {
        if (cursorColumn + 1 < width) {
            ++cursorColumn;
        } else if (cursorRow + 1 < height) {
            cursorColumn = 0;
            ++cursorRow;
        }
        placeHardwareCursor();
    }
}

void Console::scrollUp(int n) {
    if (n <= 0) return;
    if (n >= height) {
        clearRows(height);
        return;
    }
    // With height 25 and n 1, the 24 rows from top + 1 move up by one and the last row is blanked.
    platform->moveCells(top + n, left, height - n, width, -n);
    platform->fillCells(top + height - n, left, n, width, blank);
}

// Scrolls only the first regionHeight rows, limited to the window, and leaves the rows below them
// alone.
void Console::scrollRegionUp(int n) {
    int rows = std::min(regionHeight, height);
    if (n <= 0 || rows <= 0) return;
    if (n >= rows) {
        platform->fillCells(top, left, rows, width, blank);
        return;
    }
    platform->moveCells(top + n, left, rows - n, width, -n);
    platform->fillCells(top + rows - n, left, n, width, blank);
}

void Console::closeLog() {
    if (log) std::fclose(log);
    // A null log is what turns logging off in printLog, and it makes a second close harmless.
    log = nullptr;
}

void Console::closeScript() {
    if (script) std::fclose(script);
    script = nullptr;
    scriptLength = 0;
}

}  // namespace kestrel

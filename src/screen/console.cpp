#include "screen/console.h"

#include <cstdarg>
#include <cstring>

#include "shell/platform.h"

namespace kestrel {

namespace {
constexpr uint8_t normal = 0x07;
}

void Console::print(const char* text) {
    printLog(text);
    printScreen(text);
}

void Console::printf(const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    print(buf);
}

void Console::printLog(const char* text) {
    if (!log) return;
    size_t n = std::strlen(text);
    if (std::fwrite(text, 1, n, log) != n || std::fflush(log) != 0) {
        printScreen("Error writing to output file!  Output closed!\n");
        closeLog();
    }
}

void Console::advance() {
    if (++cursorColumn >= width) {
        cursorColumn = 0;
        ++cursorRow;
    }
    if (cursorRow >= height) {
        scrollUp(1);
        cursorRow = height - 1;
    }
}

void Console::printScreen(const char* text) {
    size_t length = std::strlen(text);
    if (mirror) platform->mirrorText(text, length);
    for (const char* p = text; *p; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        if (c == '\r') {
            cursorColumn = 0;
        } else if (c == '\n') {
            cursorColumn = 0;
            if (++cursorRow >= height) {
                scrollUp(1);
                cursorRow = height - 1;
            }
        } else if (c == '\t') {
            // Blank up to the next column that is 7 modulo 8 (or the last column), then advance.
            for (;;) {
                platform->putCell(top + cursorRow, left + cursorColumn, ' ', normal);
                if (cursorColumn % 8 == 7 || cursorColumn == width - 1) break;
                ++cursorColumn;
            }
            advance();
        } else {
            platform->putCell(top + cursorRow, left + cursorColumn, c, normal);
            advance();
        }
    }
    placeHardwareCursor();
}

void Console::placeHardwareCursor() { platform->setCursor(top + cursorRow, left + cursorColumn); }

void Console::clearRows(int n) { platform->fillCells(top, left, n, width, Cell{' ', normal}); }

void Console::moveCursor(int row, int column) {
    cursorRow = static_cast<uint16_t>(row);
    cursorColumn = static_cast<uint16_t>(column);
    placeHardwareCursor();
}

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
    if (n >= height) {
        clearRows(height);
        return;
    }
    platform->moveCells(top + n, left, height - n, width, -n);
    platform->fillCells(top + height - n, left, n, width, Cell{' ', normal});
}

void Console::scrollRegionUp(int n) {
    if (n >= regionHeight) {
        platform->fillCells(top, left, regionHeight, width, Cell{' ', normal});
        return;
    }
    platform->moveCells(top + n, left, regionHeight - n, width, -n);
    platform->fillCells(top + regionHeight - n, left, n, width, Cell{' ', normal});
}

void Console::closeLog() {
    if (log) std::fclose(log);
    log = nullptr;
}

void Console::closeScript() {
    if (script) std::fclose(script);
    script = nullptr;
    scriptLength = 0;
}

}  // namespace kestrel

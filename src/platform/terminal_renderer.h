// Turns the PC cell screen into terminal output: cursor moves, 16-colour SGR and UTF-8 for the
// cells that changed since the last frame, then the cursor placed where the console has it.
#pragma once

#include <array>
#include <string>

#include "shell/platform.h"

namespace kestrel {

class TerminalRenderer {
public:
    // The terminal's size in cells. A change forgets what the terminal shows.
    void setTerminalSize(int rows, int columns);
    // The next frame clears the terminal and sends every cell.
    void invalidate() { valid = false; }

    // Appends to out the bytes that make the terminal show rows x stride cells (row by row with
    // that stride) and the cursor at (cursorRow, cursorColumn). Appends nothing when the terminal
    // already shows all of it. Nothing is ever written outside the terminal: a terminal smaller
    // than the screen shows the part of it around the cursor, and its last row asks for the size
    // the screen needs (see notice).
    void frame(const Cell* cells, int rows, int stride, int cursorRow, int cursorColumn, std::string& out);

    // The notice a terminal of terminalRows x terminalColumns, smaller than a screen of rows x
    // columns, shows on its last row: the size the screen needs, and F11 where a smaller screen
    // would fit.
    static void notice(int rows, int columns, int terminalRows, int terminalColumns, char* out, size_t size);

    // The SGR sequence for a PC attribute: low nibble foreground, high nibble background, bit 3
    // of each the bright half of the palette.
    static void appendAttribute(uint8_t attr, std::string& out);

private:
    std::array<Cell, Platform::maxRows * Platform::maxColumns> shown{};
    bool valid = false;
    int shownRows = 0;
    int shownStride = 0;
    int attrShown = -1;  // the terminal's current attribute, -1 when not known
    int cursorRowShown = -1;
    int cursorColumnShown = -1;
    int terminalRows = 25;
    int terminalColumns = 80;
};

}  // namespace kestrel

/*
 * Keeps the list of watched registers in ScreenState and shows it either as a console listing or
 * as cells put on the display at the watch window's origin. cmdWatchRegs replaces the list only
 * after its arguments have parsed. Without windows the items lie on user screen rows, so a changed
 * list also recomputes the limit row.
 */
#include "screen/watch_registers.h"

#include <cstdio>
#include <cstring>

#include "screen/user_screen.h"
#include "screen/windows.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint8_t normal = 0x07;
constexpr int itemsPerRow = 8;
constexpr int itemWidth = 10;  // "0XX: YY" and three blanks
constexpr int registerCount = 0x100;
// The watch area of the plain layout's user screen, below the program's output region.
constexpr int plainWatchRow = 14;
// Enough for the full list: 24 registers at eight to a row.
constexpr int plainWatchRows = 3;

uint8_t registerValue(const Simulator& sim, uint8_t r) { return sim.cpu.regs[registerMap[r]]; }

// The plain layout: the program's output region ends above the live displays.
void recomputeLimitRow(Simulator& sim) {
    // A wanted limit below 13 is left as it is.
    if (sim.userScreen.wantedLimitRow < 13) return;
    const int rows = userRowsShown(sim);
    // Watched registers take precedence over the scope. With 25 rows and four channels, the scope
    // alone gives 25 - 4 = 21.
    int row = rows - 1;
    if (sim.screen.watchCount != 0) row = plainWatchRow;
    else if (sim.scope.on) row = rows - sim.scope.channels;
    setUserLimitRow(sim, row);
}

void listWatchRegisters(Simulator& sim) {
    const ScreenState& s = sim.screen;
    if (s.watchCount == 0) {
        sim.console.print("No watch regs\n");
        return;
    }
    for (int i = 0; i < s.watchCount; ++i) {
        uint8_t r = s.watchList[i];
        sim.console.printf("%03x: %02x%s", r, registerValue(sim, r), (i + 1) % itemsPerRow == 0 ? "\n" : "   ");
    }
    sim.console.print("\n");
}

}  // namespace

void drawWatchItems(Simulator& sim) {
    const ScreenState& s = sim.screen;
    const WindowRecord& w = s.windows[window::Watch];
    for (int i = 0; i < s.watchCount; ++i) {
        uint8_t r = s.watchList[i];
        char item[16];
        std::snprintf(item, sizeof item, "0%02X: %02X", r, registerValue(sim, r));
        // Item 9 goes one row below the origin and ten columns to its right.
        int row = w.top + i / itemsPerRow;
        int column = w.left + (i % itemsPerRow) * itemWidth;
        for (int k = 0; item[k]; ++k) putCell(sim, row, column + k, Cell{static_cast<uint8_t>(item[k]), normal});
        if ((i + 1) % itemsPerRow != 0)
            for (int k = 7; k < itemWidth; ++k) putCell(sim, row, column + k, Cell{' ', normal});
    }
}

// watchregs [reg ... | OFF]: lists the watched registers, or replaces the list (up to 24).
void cmdWatchRegs(Simulator& sim, int) {
    CommandLine& line = sim.line;
    ScreenState& s = sim.screen;
    skipBlanks(line);
    if (line.atEnd()) {
        listWatchRegisters(sim);
        return;
    }
    // The rows are blanked before the arguments are read, so they are cleared for OFF and for a
    // rejected list too.
    const bool plain = !s.windowsShown;
    if (plain)
        for (int r = plainWatchRow; r < plainWatchRow + plainWatchRows; ++r)
            for (int c = 0; c < UserScreen::columns; ++c) putUserCell(sim, r, c, Cell{' ', normal});
    if (restIsWord(line, "OFF")) {
        s.watchCount = 0;
    } else {
        // Filled apart from the live list, so an error leaves the old registers and count in
        // force.
        std::array<uint8_t, 24> list{};
        int count = 0;
        while (count < static_cast<int>(list.size())) {
            uint16_t v = 0;
            if (!parseOptionalWord(sim, v) || v >= registerCount) {
                parseError(sim, "reg?");
                return;
            }
            // An empty token counts as the end only when the line is used up; otherwise its value
            // would be stored as a register.
            if (line.tokenBuffer[0] == '\0' && line.atEnd()) break;
            list[static_cast<size_t>(count++)] = static_cast<uint8_t>(v);
        }
        s.watchList = list;
        s.watchCount = static_cast<uint16_t>(count);
    }
    // Must follow the new watchCount, which decides the limit row.
    if (plain) recomputeLimitRow(sim);
}

}  // namespace kestrel

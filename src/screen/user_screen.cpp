/*
 * Picks a screen layout from the modes the display offers, gives the console the command window's
 * geometry, and keeps the program's 25 x 80 text screen. That screen's cells are in
 * userScreen.cells or, while userScreenSwapped is set, on the display in the command window's
 * place. putUserCell and userCell choose between the two, so scrolling and clearing work in either
 * state. swapScreens works in pairs of calls, and the flags it leaves in ScreenState tell the
 * output functions where text goes. The limit row keeps program text off the rows of the live
 * displays.
 */
#include "screen/user_screen.h"

#include <algorithm>
#include <cstdio>

#include "screen/windows.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint8_t normal = 0x07;
constexpr Cell blank{' ', normal};
constexpr uint8_t divider = 0xB3;
// The frames of the wide layout's left-hand windows (left 0, width 80) put their right corners in
// this same column.
constexpr int dividerColumn = 80;
constexpr uint16_t programSize = 1024;

void drawDivider(Simulator& sim, int fromRow, int toRow) {
    for (int r = fromRow; r <= toRow; ++r) putCell(sim, r, dividerColumn, Cell{divider, normal});
}

// The plain console's rows on the display as it is now.
uint16_t offeredPlainRows(const Simulator& sim) { return sim.platform.offersMode(ScreenMode::Text80x25) ? 25 : 24; }

// The layout the display offers now, within the start-up options' limits.
ScreenLayout offeredLayout(Simulator& sim) {
    ScreenState& s = sim.screen;
    s.plainRows = offeredPlainRows(sim);
    s.vesaTextMode = s.wideAllowed && sim.platform.offersMode(ScreenMode::Text132x50) ? 0x10B : 0;
    s.vgaFiftyLines = s.tallAllowed && sim.platform.offersMode(ScreenMode::Text80x50);
    // Wide is tested first, so it wins when the display offers both large modes.
    if (s.vesaTextMode == 0x10B) return ScreenLayout::Wide;
    return s.vgaFiftyLines ? ScreenLayout::Tall : ScreenLayout::Plain;
}

// Uses the capabilities already stored in ScreenState, where offeredLayout asks the display again.
ScreenLayout layoutFromCapabilities(const ScreenState& s) {
    if (s.vesaTextMode == 0 && !s.vgaFiftyLines) return ScreenLayout::Plain;
    return s.vesaTextMode == 0x10B ? ScreenLayout::Wide : ScreenLayout::Tall;
}

// Sets the video mode of a layout (which clears the screen) and draws the wide mode's divider.
void setLayoutMode(Simulator& sim, ScreenLayout layout) {
    switch (layout) {
        case ScreenLayout::Plain:
            sim.platform.setMode(sim.screen.plainRows == 25 ? ScreenMode::Text80x25 : ScreenMode::Text80x24);
            break;
        case ScreenLayout::Tall: sim.platform.setMode(ScreenMode::Text80x50); break;
        case ScreenLayout::Wide:
            sim.platform.setMode(ScreenMode::Text132x50);
            // Drawn after setMode, which would clear it, and before the frames, whose corners
            // overwrite it at column 80. putCell drops the rows the display does not have.
            drawDivider(sim, 0, Platform::maxRows - 1);
            break;
    }
}

// Takes a layout's records and mode; the console takes the command window's geometry.
void applyLayout(Simulator& sim, ScreenLayout layout, bool setPlainMode) {
    ScreenState& s = sim.screen;
    // Must be read before the console gets its new height below, because userRowsShown is computed
    // from that height.
    const int rowsBefore = userRowsShown(sim);
    s.layout = layout;
    // The new records hold the frame's geometry; with the flag still set, drawAllFrames would
    // subtract an offset they never received.
    s.portsOffsetApplied = false;
    switch (layout) {
        case ScreenLayout::Plain: s.windows = layoutPlain(s.plainRows); break;
        case ScreenLayout::Wide: s.windows = layoutWide(); break;
        case ScreenLayout::Tall: s.windows = layoutTall(); break;
    }
    // The plain console of 25 rows is the screen as it starts.
    if (layout != ScreenLayout::Plain || setPlainMode || s.plainRows != 25) setLayoutMode(sim, layout);
    if (layout == ScreenLayout::Wide) s.vgaFiftyLines = false;
    s.windowsShown = layout != ScreenLayout::Plain;
    s.portsWindowShown = (s.windows[window::Ports].flags & windowFlag::Shown) != 0;

    Console& con = sim.console;
    const WindowRecord& command = s.windows[window::Command];
    con.top = command.top;
    con.left = command.left;
    con.height = command.height;
    con.width = command.width;
    con.regionHeight = std::min<uint16_t>(sim.userScreen.limitRow, con.height);
    con.moveCursor(0, 0);
    if (userRowsShown(sim) != rowsBefore) s.deviceDisplays.moveToBottom(sim, rowsBefore);

    if (s.windowsShown) {
        drawAllFrames(sim, window::Command);
        uint16_t pc = static_cast<uint16_t>(sim.cpu.pc % programSize);
        // The wide layout shows five rows above the program counter. Adding programSize first
        // keeps the sum from going negative: pc 2 gives (2 + 1024 - 5) % 1024 = 1021.
        s.windows[window::Disassembly].first =
            layout == ScreenLayout::Wide ? static_cast<uint16_t>((pc + programSize - 5) % programSize) : pc;
    }
    s.deviceDisplays.layoutApplied(sim);
}

// Its own inverse: a second call puts both cursors back. The user cursor is packed with the row in
// the high byte, so 0x0305 is row 3, column 5.
void exchangeCursors(Simulator& sim) {
    Console& con = sim.console;
    UserScreen& user = sim.userScreen;
    uint16_t consoleCursor = con.cursorPosition();
    con.moveCursor(user.cursor >> 8, user.cursor & 0xFF);
    user.cursor = consoleCursor;
}

// Also its own inverse, provided the console's top and left have not changed between the two
// calls.
void exchangeCells(Simulator& sim) {
    Platform& p = sim.platform;
    const Console& con = sim.console;
    for (int r = 0; r < UserScreen::rows; ++r) {
        for (int c = 0; c < UserScreen::columns; ++c) {
            int row = con.top + r, column = con.left + c;
            // A cell beyond the display is not exchanged and keeps its stored content, such as row
            // 24 on a display of 24 rows.
            if (row >= p.rows() || column >= p.stride()) continue;
            Cell& stored = sim.userScreen.cells[r * UserScreen::columns + c];
            Cell shown = p.cellAt(row, column);
            p.putCell(row, column, stored.ch, stored.attr);
            stored = shown;
        }
    }
}

}  // namespace

void chooseScreenMode(Simulator& sim) {
    // Needed before applyLayout, which sizes the plain layout by it and sets a video mode at
    // start-up when it is 24.
    sim.screen.plainRows = offeredPlainRows(sim);
    // The row stride starts at 80 cells; the plain layout sets no video mode.
    applyLayout(sim, layoutFromCapabilities(sim.screen), false);
}

void rebuildScreen(Simulator& sim, int focusedWindow) {
    ScreenState& s = sim.screen;
    ScreenLayout layout = offeredLayout(sim);
    // offeredLayout has just renewed plainRows while the console still has the height last
    // applied, so a plain console going from 25 rows to 24 is noticed although the layout stays
    // Plain.
    if (layout != s.layout || (layout == ScreenLayout::Plain && sim.console.height != s.plainRows)) {
        // The display changed size since the layout was chosen: the one that fits it now.
        applyLayout(sim, layout, true);
    } else {
        setLayoutMode(sim, layout);
        sim.console.moveCursor(0, 0);
        if (layout == ScreenLayout::Plain) return;
        drawAllFrames(sim, focusedWindow);
    }
    s.deviceDisplays.redrawn(sim);
    refreshWindows(sim);
}

void restoreTextMode(Simulator& sim) {
    if (sim.platform.mode() != ScreenMode::Text80x25) sim.platform.setMode(ScreenMode::Text80x25);
}

void swapScreens(Simulator& sim) {
    ScreenState& s = sim.screen;
    // Either flag marks this as the second call of a pair. It undoes what the flags record and
    // does not look at the settings again, since these may differ by now.
    if (s.userScreenSwapped || s.cursorsSwapped) {
        // Back exactly as the first call swapped, whatever changed meanwhile.
        if (s.cursorsSwapped) exchangeCursors(sim);
        if (s.userScreenSwapped) exchangeCells(sim);
        s.userScreenSwapped = s.cursorsSwapped = false;
        return;
    }
    // Cells can be exchanged without the cursors: with only a device display or watched registers
    // to show, the console cursor stays the console's and printRunText prints normally.
    bool cells = false;
    if (s.screenSwapping && s.deviceDisplays.programOutput(sim)) {
        cells = true;
        exchangeCursors(sim);
        s.cursorsSwapped = true;
    }
    if (s.deviceDisplays.holdUserRows(sim)) cells = true;
    // The plain layout has no window of its own for the watch items; they are drawn over command
    // window rows, which the exchange preserves.
    if (s.layout == ScreenLayout::Plain && s.watchCount != 0) cells = true;
    if (sim.userScreen.boxRow < UserScreen::rows) cells = true;  // the LCD's box
    if (cells) {
        exchangeCells(sim);
        s.userScreenSwapped = true;
    }
}

void putUserCell(Simulator& sim, int row, int column, Cell cell) {
    if (row < 0 || row >= UserScreen::rows || column < 0 || column >= UserScreen::columns) return;
    // While swapped in, the display holds the only current copy; the store holds the command
    // window's cells until the swap back.
    if (sim.screen.userScreenSwapped)
        putCell(sim, sim.console.top + row, sim.console.left + column, cell);
    else
        sim.userScreen.cells[row * UserScreen::columns + column] = cell;
}

Cell userCell(const Simulator& sim, int row, int column) {
    if (row < 0 || row >= UserScreen::rows || column < 0 || column >= UserScreen::columns) return blank;
    if (sim.screen.userScreenSwapped) {
        int r = sim.console.top + row, c = sim.console.left + column;
        if (r >= sim.platform.rows() || c >= sim.platform.stride()) return blank;
        return sim.platform.cellAt(r, c);
    }
    return sim.userScreen.cells[row * UserScreen::columns + column];
}

void writeUserScreen(Simulator& sim, uint8_t c) {
    UserScreen& user = sim.userScreen;
    int row = user.cursor >> 8, column = user.cursor & 0xFF;
    if (c == '\n') {
        ++row;
        column = 0;
    } else if (c == '\r') {
        column = 0;
    } else {
        Cell cell = userCell(sim, row, column);
        cell.ch = c;
        putUserCell(sim, row, column, cell);
        // A character in column 79 moves the cursor to column 0 of the next row at once, so a line
        // feed right after it leaves an empty row.
        if (++column >= UserScreen::columns) {
            column = 0;
            ++row;
        }
    }
    int limit = std::clamp<int>(user.limitRow, 1, UserScreen::rows);
    // With limit 14, a cursor reaching row 14 moves rows 1 to 13 up to rows 0 to 12, blanks row 13
    // and stays there. Rows from 14 down are untouched. Copying from the top down reads each row
    // before it is overwritten.
    if (row >= limit) {
        for (int r = 1; r < limit; ++r)
            for (int k = 0; k < UserScreen::columns; ++k) putUserCell(sim, r - 1, k, userCell(sim, r, k));
        for (int k = 0; k < UserScreen::columns; ++k) putUserCell(sim, limit - 1, k, blank);
        row = limit - 1;
    }
    user.cursor = static_cast<uint16_t>(row << 8 | column);
}

void showProgramOutput(Simulator& sim, uint8_t byte) {
    // Four bytes hold the longest text, two hex digits, a space and the terminator: 0x0A becomes
    // "0A ".
    char text[4] = {static_cast<char>(byte), '\0'};
    if (sim.screen.hexDisplay) std::snprintf(text, sizeof text, "%02X ", byte);
    // Only a zero byte in normal display ends here; in hex display it has become "00 ".
    if (text[0] == '\0') return;
    if (sim.screen.screenSwapping && sim.screen.cursorsSwapped) {
        // The text is the program's, not the console's: it is not mirrored to a transcript.
        printAtUserCursor(sim, text, false);
        return;
    }
    for (const char* p = text; *p; ++p) writeUserScreen(sim, static_cast<uint8_t>(*p));
    sim.console.printLog(text);
}

void printAtUserCursor(Simulator& sim, const char* text, bool mirrored) {
    Console& con = sim.console;
    bool mirror = con.mirror;
    con.mirror = mirrored;
    con.print(text);
    con.mirror = mirror;
    // The user screen wraps as writeUserScreen does: a line feed after a full row is a row of its own.
    con.wrapRow = -1;
    // The upper bound is the console's height, so the last row used is one the command window
    // really has.
    int limit = std::clamp<int>(sim.userScreen.limitRow, 1, con.height);
    if (con.cursorRow >= limit) {
        con.regionHeight = static_cast<uint16_t>(limit);
        con.scrollRegionUp(1);
        con.moveCursor(limit - 1, con.cursorColumn);
    }
}

void printRunText(Simulator& sim, const char* text) {
    if (sim.screen.cursorsSwapped) printAtUserCursor(sim, text, true);
    else sim.console.print(text);
}

void setUserLimitRow(Simulator& sim, int row) {
    UserScreen& user = sim.userScreen;
    row = std::clamp(row, 1, UserScreen::rows);
    // Stored before the box is taken into account, so the request outlives the box: wanted 24 with
    // a box at 17 gives limit 17, and removing the box gives 24 again.
    user.wantedLimitRow = static_cast<uint16_t>(row);
    row = std::clamp<int>(std::min<int>(row, user.boxRow), 1, UserScreen::rows);
    user.limitRow = static_cast<uint16_t>(row);
    sim.console.regionHeight = static_cast<uint16_t>(std::min<int>(row, sim.console.height));
    // The column is kept: with a new limit of 14, a cursor at row 20, column 5 goes to row 13,
    // column 5.
    if ((user.cursor >> 8) >= row) user.cursor = static_cast<uint16_t>((row - 1) << 8 | (user.cursor & 0xFF));
}

void setUserBoxRow(Simulator& sim, int row) {
    sim.userScreen.boxRow = static_cast<uint16_t>(std::clamp(row, 1, UserScreen::rows));
    // Applies the stored request again, which raises or lowers the limit to suit the new box row.
    setUserLimitRow(sim, sim.userScreen.wantedLimitRow);
}

int userRowsShown(const Simulator& sim) { return std::min<int>(UserScreen::rows, sim.console.height); }

void clearUserScreen(Simulator& sim) {
    // Going through putUserCell clears the cells on the display instead of the stored ones while
    // the user screen is swapped in.
    for (int r = 0; r < UserScreen::rows; ++r)
        for (int c = 0; c < UserScreen::columns; ++c) putUserCell(sim, r, c, blank);
    sim.userScreen.cursor = 0;
}

// screen [ON|OFF] and hexscreen [ON|OFF]: a switch, then both switches' state.
void cmdScreen(Simulator& sim, int row) {
    ScreenState& s = sim.screen;
    // Both commands share this handler; the code in the command's table row selects the switch.
    parseOnOff(sim, commandTable[row].code == code::HexScreen ? s.hexDisplay : s.screenSwapping);
    sim.console.printf("Screen swapping %s %s\n", s.screenSwapping ? "ON" : "OFF", s.hexDisplay ? "HEX" : "Normal");
}

}  // namespace kestrel

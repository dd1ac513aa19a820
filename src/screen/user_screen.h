// The video mode and the user screen. The mode (132 x 50 with the wide layout, 80 x 50 with the
// tall one, or the plain 80 x 25 console) is chosen at start-up and re-established by F11. The user
// screen is the simulated program's own 25 x 80 text screen: what its software UART sends is
// written there, and it is swapped into the command window's place while the program runs.
#pragma once

#include <array>
#include <cstdint>

#include "shell/platform.h"

namespace kestrel {

struct Simulator;

struct UserScreen {
    static constexpr int rows = 25;
    static constexpr int columns = 80;
    std::array<Cell, rows * columns> cells{};
    uint16_t cursor = 0;     // row in the high byte, column in the low byte
    uint16_t limitRow = 24;  // the first row program output must not reach; the rows below are the live displays'
    uint16_t wantedLimitRow = 24;  // the limit row the live displays ask for, before a device box takes its rows
    uint16_t boxRow = rows;        // the first row a device's box takes (the LCD's); rows: no box
};

// Start-up, after the options: the layout the display offers (within the options' limits), its
// frames, and the command window's geometry for the console.
void chooseScreenMode(Simulator& sim);
// F11: puts the console cursor at the top left, re-establishes the mode for the size the display
// has now (so a resized terminal gets the layout that fits it), redraws every frame with window
// focusedWindow highlighted and repaints the windows. The command window's text is lost.
void rebuildScreen(Simulator& sim, int focusedWindow);
// At exit: back to the plain text mode when a layout was in use.
void restoreTextMode(Simulator& sim);

// Exchanges the command window's 25 x 80 cells with the user screen where the settings ask for it
// (and the console cursor with the user cursor while program output is shown). A run calls it at
// its start and at its end; calling it twice restores the state before the first call.
void swapScreens(Simulator& sim);

// One byte the program sent through its software UART: printed at the user cursor while swapping
// is on (the user screen is then in the command window), otherwise written into the user screen;
// logged either way. Hex display shows it as two digits and a space; a byte 0 shows nothing.
void showProgramOutput(Simulator& sim, uint8_t byte);
// Text printed in the command window while it shows the user screen with the console cursor as
// the user cursor: the rows below the limit row are kept, a line feed at the limit row scrolls the
// rows above it. Logged, and mirrored to a transcript when mirrored is set.
void printAtUserCursor(Simulator& sim, const char* text, bool mirrored);
// The debugger's own text during a run (a log point's line): where the program's output goes
// while the user screen is in the command window, else in the command window; logged and mirrored.
void printRunText(Simulator& sim, const char* text);
// Writes one character at the user cursor as a terminal would: line feed, carriage return, other
// bytes stored (their attribute kept) with the cursor advancing and wrapping; reaching the limit
// row scrolls the rows above it.
void writeUserScreen(Simulator& sim, uint8_t c);
// One cell of the user screen, wherever it is at the moment: in the command window's place while
// it is swapped in, in its own store otherwise. Positions outside 25 x 80 are ignored.
void putUserCell(Simulator& sim, int row, int column, Cell cell);
Cell userCell(const Simulator& sim, int row, int column);
// Sets the limit row (1 ... 25), never below the top of a device box; a user cursor at or below it
// moves to the row just above.
void setUserLimitRow(Simulator& sim, int row);
// A device box takes the rows from row down (UserScreen::rows: none): program output ends above it.
void setUserBoxRow(Simulator& sim, int row);
// The rows of the user screen the command window shows: all 25, or 24 in the plain console of a
// display a row short. The live displays at the bottom (oscilloscope, LCD box) end at the last.
int userRowsShown(const Simulator& sim);
// Fills the user screen with blanks and puts its cursor at the top left (the reset command).
void clearUserScreen(Simulator& sim);

}  // namespace kestrel

// The full-screen window layout: the eight window records and their layouts, the cell-writing
// primitives every painter uses, the frames with their titles, the repaint of all windows, the
// re-anchoring after runs and the focus visits of Ctrl-Tab.
#pragma once

#include <array>
#include <cstdint>

#include "shell/platform.h"

namespace kestrel {

struct Simulator;

// Window indices.
namespace window {
constexpr int Command = 0, State = 1, Registers = 2, Eeprom = 3, Watch = 4, Ports = 5, Where = 6,
              Disassembly = 7;
constexpr int count = 8;
}  // namespace window

// WindowRecord.flags bits.
namespace windowFlag {
constexpr uint16_t Shown = 1, TakesFocus = 2;
}

// Cell attributes: normal text, and the frame and text of the window that has the focus.
constexpr uint8_t frameNormal = 0x07;
constexpr uint8_t frameFocused = 0x0E;

struct WindowRecord;
// What a window's key handler does with one key: it moves the view (first, last).
using WindowKeyStep = void (*)(const Simulator& sim, WindowRecord& w, int key);

struct WindowRecord {
    uint16_t top = 0;     // screen row of the first text row; the frame line is the row above
    uint16_t left = 0;    // screen column of the first text column
    uint16_t height = 0;  // text rows
    uint16_t width = 0;   // text columns
    uint16_t flags = 0;   // windowFlag bits
    uint16_t first = 0;   // view position, meaning per window
    uint16_t last = 0;    // view end, meaning per window
    uint8_t leftCorner = 0;
    uint8_t rightCorner = 0;
    WindowKeyStep keyStep = nullptr;  // none: the window never takes the focus
};

using WindowLayout = std::array<WindowRecord, window::count>;

// The 132 x 50 layout, the 80 x 50 layout and the plain console of 80 x 25 (or 80 x 24).
WindowLayout layoutWide();
WindowLayout layoutTall();
WindowLayout layoutPlain(uint16_t rows = 25);

// --- Primitives. Positions are absolute screen cells; cells outside the current screen mode are
// not written, so no caller can write into the next row or past the screen.
void putCell(Simulator& sim, int row, int column, Cell cell);
// Writes text up to its end or a line feed, one cell per character with attr, into at most length
// cells from (row, column); the rest of the length is filled with blanks of attr.
void writeRowText(Simulator& sim, int row, int column, const char* text, uint8_t attr, int length);

// The ports window's content origin: where the port pin display draws (row of port A, column of
// its letter). Meaningful in every layout, the plain one included.
struct ScreenPosition {
    int row = 0;
    int column = 0;
};
ScreenPosition portsOrigin(const Simulator& sim);

// Repaints the windows (state, registers, EEPROM, watch, ports, where, disassembly) with the
// normal attribute; nothing while they are not shown.
void refreshWindows(Simulator& sim);
// After runs, traces and resets: the disassembly window follows the program counter and the where
// window shows the newest entries.
void reanchorWindows(Simulator& sim);

// Whether the disassembly window shows the source now: switched to it, and the program counter
// (or the view) is in a file of the program's source lines.
bool sourceViewShown(const Simulator& sim);
// Switches the disassembly window between the disassembly and the source, re-anchored at the
// program counter and drawn anew when the windows are shown.
void setSourceView(Simulator& sim, bool on);
// The disassembly window's frame drawn anew for its title (Disassembly, or the source file's name).
void drawDisassemblyTitle(Simulator& sim, uint8_t attr);

// Draws window w's frame line with its title (for the command window also " [INS] " or
// " [OVR] ", for another focused window the key strip); nothing when the window is not shown.
void drawFrame(Simulator& sim, int window, uint8_t attribute);
// Draws all frames normal, then the frame of focusedWindow highlighted; the ports origin offset
// is taken out for the drawing and put back after it.
void drawAllFrames(Simulator& sim, int focusedWindow);
// Whether window w is shown and can take the focus (Ctrl-Tab visits it).
bool windowTakesFocus(const Simulator& sim, int window);
// Runs window w's key handler: it highlights the window, pages through it with the cursor keys
// and returns when the user presses Ctrl-Tab there (or the keyboard is gone).
void runWindowKeyHandler(Simulator& sim, int window);

}  // namespace kestrel

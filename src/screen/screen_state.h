// The screen's state for the whole run: the display's capabilities, the window records, the
// switches of the user screen, the register display selection and the watched registers.
#pragma once

#include <array>
#include <cstdint>

#include "screen/user_screen.h"
#include "screen/windows.h"

namespace kestrel {

struct Simulator;

enum class ScreenLayout : uint8_t { Plain, Wide, Tall };

struct ScreenState {
    uint16_t vesaTextMode = 0;   // 0x10B when 132 x 50 is offered
    bool vgaFiftyLines = false;  // 80 x 50 is offered
    // The start-up options' limits, kept for F11 to choose again for a resized display.
    bool wideAllowed = true;
    bool tallAllowed = true;

    ScreenLayout layout = ScreenLayout::Plain;
    uint16_t plainRows = 25;        // the plain console's rows: 24 on a display a row short of 25
    bool windowsShown = false;      // a full-screen layout is in use
    bool portsWindowShown = false;  // the current layout shows the ports window
    // Until the mode is chosen the console is the plain 80 x 25 screen.
    WindowLayout windows = layoutPlain();
    bool portsOffsetApplied = false;  // window 5's top and left are the ports origin, not the frame's
    // The disassembly window shows the source instead (showsource, or S in the window) while
    // the program has source lines: the file of sourceFile from line sourceFirst on.
    bool sourceView = false;
    uint16_t sourceFile = 0xFFFF;
    uint16_t sourceFirst = 1;
    uint16_t titledFile = 0xFFFF;  // the file the window's frame names; 0xFFFF: it says Disassembly
    // C in the focused disassembly window: each row begins with the profile's executions of its
    // address or source line.
    bool executionCounts = false;

    bool screenSwapping = true;  // program output shown on the swapped-in user screen during runs
    bool hexDisplay = false;     // program output shown as hex bytes
    bool userScreenSwapped = false;  // the user screen's cells are in the command window's place
    bool cursorsSwapped = false;     // the console cursor is the user cursor meanwhile

    // Registers the register listings show, one flag per register number.
    std::array<bool, 256> regDisplay{};
    // Watched registers, drawn live during runs.
    std::array<uint8_t, 24> watchList{};
    uint16_t watchCount = 0;
    // What each window shows is painted above this floor (it reads the state report, the
    // disassembly and the source): the Simulator's constructor gives the painter here.
    void (*paintWindow)(Simulator& sim, int window, uint8_t attr) = nullptr;
    // The devices' displays on the user screen (the port pin display, the oscilloscope's rows, the
    // LCD's box) are drawn above this floor; the Simulator's constructor gives their entry points.
    struct DeviceDisplays {
        // The user screen shows another number of rows than rowsBefore: the displays at its bottom
        // move with its last row, and the program's output region ends above them.
        void (*moveToBottom)(Simulator& sim, int rowsBefore) = nullptr;
        // A layout was applied: the port pin display is drawn while its switch or window is on.
        void (*layoutApplied)(Simulator& sim) = nullptr;
        // The screen was drawn anew: the port pin display is drawn in full next.
        void (*redrawn)(Simulator& sim) = nullptr;
        // Whether a device display takes rows of the user screen, which a swap then exchanges.
        bool (*holdUserRows)(const Simulator& sim) = nullptr;
        // Whether a device writes the program's output on the user screen (the soft UART's TX side).
        bool (*programOutput)(const Simulator& sim) = nullptr;
    } deviceDisplays;
    ScreenState() { for (int a = 0; a < 0x20; ++a) regDisplay[a] = true; }
};

}  // namespace kestrel

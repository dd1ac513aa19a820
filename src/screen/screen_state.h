// Full-screen layout state, the user screen and the register display selection.
#pragma once

#include <array>
#include <cstdint>

#include "shell/platform.h"

namespace kestrel {

// The simulated program's own 25 x 80 screen, swapped in while it runs.
struct UserScreen {
    std::array<Cell, 25 * 80> cells{};
    uint16_t cursor = 0;     // row in the high byte, column in the low byte
    uint16_t limitRow = 24;  // output region: rows above the limit row
};

struct ScreenState {
    uint16_t vesaTextMode = 0;   // 0x10B when 132 x 50 is offered
    bool vgaFiftyLines = false;  // 80 x 50 is offered
    bool screenSwapping = true;
    bool windowsShown = false;   // the full-screen layout is active
    bool portsWindowShown = false;  // the current layout shows the ports window
    // Registers the register window shows, one flag per address.
    std::array<bool, 256> regDisplay{};
    // Watched registers, drawn live during runs.
    std::array<uint8_t, 24> watchList{};
    uint16_t watchCount = 0;
    ScreenState() { for (int a = 0; a < 0x20; ++a) regDisplay[a] = true; }
};

}  // namespace kestrel

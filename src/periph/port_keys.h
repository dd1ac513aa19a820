// Port settings, pin hot-keys and macros: the pins' reset levels, the port pin display, the keys
// that act on pins during a run and the texts F1 ... F10 type at the command line.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel {

struct PlatformEvent;
struct Simulator;

// Text typed by F1 ... F10 at the command line.
struct MacroTable {
    std::array<std::array<char, 128>, 10> text{};
};

struct PortSettings {
    // Levels the reset command loads into every pin: all low, except MCLR (port A bit 7) high.
    std::array<std::array<uint16_t, 8>, 2> resetLevels{};
    bool showPortStatus = false;  // the port pin display is drawn while set
    PortSettings() { resetLevels[0][7] = 0xFFFF; }
};

// After any change of PortSettings.showPortStatus or of whether the window layout shows the ports
// window: the pin-change processing draws the port pin display while either is on.
void updatePortDisplayMasks(Simulator& sim);
// Pin-change stage 4: draws the pins of both ports that changed since the last call.
void drawPortDisplay(Simulator& sim);
// Makes the next call draw both ports in full.
void invalidatePortDisplay(Simulator& sim);
// A key event during a run that does not stop it: hot keys on the function keys, characters for
// the software UART's receive queue.
void deviceKeyEvent(Simulator& sim, const PlatformEvent& event);
// The keyboard handler forgets the first digit of a byte typed in hex entry mode (the reset
// command).
void clearPendingHexDigit(Simulator& sim);

}  // namespace kestrel

// Port settings, pin hot-keys and macros: the pins' reset levels (port_levels.cpp), the port pin
// display (port_display.cpp), the keys that act on pins during a run and the texts F1 ... F10 type
// at the command line (hot_keys.cpp), and hex entry of typed bytes (hex_key_entry.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/device_masks.h"

namespace kestrel {

struct CommandLine;
struct PlatformEvent;
struct Simulator;

// Text typed by F1 ... F10 at the command line.
struct MacroTable {
    std::array<std::array<char, 128>, 10> text{};
};

// What F1 ... F10 do to a pin during a run: the action of a press (a release of a push button,
// SetLow or SetHigh, does the opposite), or none.
struct HotKey {
    static constexpr int16_t unmapped = -1;
    int16_t action = unmapped;  // a PinAction
    PinRef pin;                 // whose pinEvent handler the key calls
    char portLetter() const { return static_cast<char>('A' + pin.port); }
};

// What the port pin display drew last, per port.
struct PortDisplayCache {
    uint8_t tris = 0;
    uint8_t inputs = 0;
    uint8_t latch = 0;
    uint8_t implemented = 0;
    std::array<uint16_t, 8> levels{};
    bool operator==(const PortDisplayCache&) const = default;
};

struct PortSettings {
    // Levels the reset command loads into every pin: all low, except MCLR (port A bit 7) high.
    std::array<std::array<uint16_t, 8>, 2> resetLevels{};
    bool showPortStatus = false;  // the port pin display is drawn while set
    std::array<HotKey, 10> hotKeys{};
    std::array<PortDisplayCache, 2> displayCache{};
    bool displayStale = true;  // the next drawing draws both ports in full
    // Hex entry mode: the first digit of a byte typed during a run, waiting for the second.
    bool hexDigitPending = false;
    uint8_t hexHighDigit = 0;
    PortSettings() { resetLevels[0][7] = 0xFFFF; }
};

// After any change of PortSettings.showPortStatus or of whether the window layout shows the ports
// window: the pin-change processing draws the port pin display while either is on.
void updatePortDisplayMasks(Simulator& sim);
// Pin-change stage 4: writes the port letters and draws the pins of each port whose state changed
// since the last call, at the ports origin of the layout.
void drawPortDisplay(Simulator& sim);
// Makes the next call draw both ports in full.
void invalidatePortDisplay(Simulator& sim);
// Its pin-change stage: the display is drawn while the switch is on (loading a picfile holds the
// switch off, not its bit, while it sets the registers) or the ports window shows it.
void portDisplayPinChange(Simulator& sim, PinChangeCause cause);
// The reset command: the display is drawn in full next, and the keyboard handler forgets the
// first digit of a byte typed in hex entry mode.
void portDisplayReset(Simulator& sim);
// The reset command's pins: before the chip's reset nothing outside drives a pin unless the reset
// levels give it a level other than the start-up one (the devices that stay attached take their
// pins again); after it every pin takes its reset level.
void portLevelsResetStarts(Simulator& sim);
void portLevelsPinsReset(Simulator& sim);
// The program's output region on the user screen ends above the live displays: the port pin
// display, the watched registers of the plain layout, the oscilloscope's rows.
void setUserRegion(Simulator& sim);
// Blanks the user screen's rows the port pin display takes, before the reset levels are printed.
void clearPortRegion(Simulator& sim);
// Blanks and commas between the items of a ports or keys line.
void skipItemSeparators(CommandLine& line);
// Hex entry mode: two hex digits typed make one byte, other characters are dropped. True when c
// completed a byte, which it then holds.
bool hexEntryByte(PortSettings& ports, uint8_t& c);

// The keyboard handler during a run, for every key event that does not stop it: a function key
// mapped with the keys command drives its pin; a typed character (in hex entry mode each pair of
// hex digits) goes to typedByteForUart. Anything else is ignored.
void deviceKeyEvent(Simulator& sim, const PlatformEvent& event);
// A byte typed during a run, for the software UART's receive queue.
void typedByteForUart(Simulator& sim, uint8_t byte);

}  // namespace kestrel

// Records of the chip's outside world: the clock, pins' reset levels, hot keys and macros, the
// stimulus, the software UART, the I2C EEPROM and the oscilloscope. Each device sees the chip only
// through its pins and the pin-change dispatch.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "periph/i2c_eeprom.h"
#include "periph/stimulus.h"

namespace kestrel {

struct Clock {
    uint32_t clockFrequency = 20000000;  // Hz, 32 000 to 20 000 000; a cycle is four clock periods
    uint16_t throttleDelay = 0;          // busy-wait count per instruction cycle
    // The run's tick hook: installed when the run has a time limit or registers are watched.
    bool tickHookInstalled = false;
    uint16_t watchRefresh = 0;  // ticks until the watched registers are drawn again
};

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

struct SoftUart {
    bool txActive = false;  // transmit monitor: "none" at start
    bool rxActive = false;  // receive driver: "none" at start
};

struct Oscilloscope {
    bool on = false;
    bool onChange = false;  // samples on every pin change instead of by interval
    uint16_t channels = 0;  // pins traced; 0 while off
    uint16_t width = 77;    // trace columns
};

}  // namespace kestrel

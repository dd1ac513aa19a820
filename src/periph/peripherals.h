// Records of the chip's outside world: the clock, pins' reset levels, hot keys and macros, the
// stimulus, the software UART, the I2C EEPROM and the oscilloscope. Each device sees the chip only
// through its pins and the pin-change dispatch.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kestrel {

struct Clock {
    uint32_t clockFrequency = 20000000;  // Hz, 32 000 to 20 000 000; a cycle is four clock periods
    uint16_t throttleDelay = 0;          // busy-wait count per instruction cycle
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

struct StimulusTable {};

struct SoftUart {
    bool txActive = false;  // transmit monitor: "none" at start
    bool rxActive = false;  // receive driver: "none" at start
};

struct I2cEeprom {
    // The device's contents, a 64 KB store reserved at start-up; absent when it could not be had.
    std::unique_ptr<std::array<uint8_t, 65536>> store;
};

struct Oscilloscope {
    bool on = false;
    uint16_t width = 77;  // trace columns
};

}  // namespace kestrel

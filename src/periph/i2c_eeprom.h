// A 24xx-family I2C serial EEPROM on two pins of the chip. The program in the chip is always the
// bus master; the device follows SCL and SDA through the pin-change dispatch, answers on SDA by
// pulling the line low against the bus's pull-up, and keeps its contents in a 64 KB store reserved
// at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "cpu/cpu.h"
#include "cpu/device_masks.h"

namespace kestrel {

struct Simulator;

// One device size. n is the number typed after "24" (24xx16: 16).
struct I2cDeviceSpec {
    uint16_t n;
    uint8_t headerBytes;  // the control byte and the address bytes
    uint16_t pageMask;    // address bits that advance inside a page during a page write
    uint16_t addrMask;    // the highest address; addresses wrap at it
};

// Row 0 is no device; rows 1-10 are 24xx00 ... 24xx256.
inline constexpr std::array<I2cDeviceSpec, 11> i2cDeviceSpecs = {{
    {0, 0, 0, 0},
    {0, 2, 0x000F, 0x000F},
    {1, 2, 0x000F, 0x007F},
    {2, 2, 0x000F, 0x00FF},
    {4, 2, 0x000F, 0x01FF},
    {8, 2, 0x000F, 0x03FF},
    {16, 2, 0x000F, 0x07FF},
    {32, 3, 0x001F, 0x0FFF},
    {64, 3, 0x001F, 0x1FFF},
    {128, 3, 0x003F, 0x3FFF},
    {256, 3, 0x003F, 0x7FFF},
}};

struct I2cEeprom {
    enum class State : uint8_t { Idle = 0, Receive = 1, Transmit = 2 };
    static constexpr int bufferSize = 68;  // control, two address bytes, a 64-byte page and one more

    uint8_t row = 0;  // row of i2cDeviceSpecs; 0 = no device
    PinRef scl, sda;
    uint8_t maxIndex = 0;  // one past the last buffer position a page write may use
    uint16_t address = 0;  // the device's address counter
    State state = State::Idle;
    uint8_t byteCount = 0;    // bytes received since the last START, the control byte included
    uint8_t bufferIndex = 0;  // next free position in the buffer
    std::array<uint8_t, bufferSize> buffer{};  // control byte, address bytes, page data
    uint8_t shift = 0;        // the byte being received or sent
    uint8_t bitMask = 0x80;   // the bit of shift to receive or send next; 0 once all eight are done
    // Sending: the eighth bit's clock has ended, so the next falling edge ends the master's
    // acknowledge clock.
    bool ackClock = false;
    // Receiving: the device pulls SDA low for its acknowledge until the ninth clock ends.
    bool holdingAck = false;
    // The line levels at the last bus update, as the device sees them: with the bus's pull-ups,
    // without its own pull on SDA.
    bool prevScl = false, prevSda = false;

    // The device's contents; absent when start-up could not reserve the store.
    std::unique_ptr<std::array<uint8_t, 65536>> store;

    bool configured() const { return row != 0; }
    const I2cDeviceSpec& spec() const { return i2cDeviceSpecs[row]; }
};

// After any change of the device row: the bus watches the pins while a device is attached.
void updateI2cMasks(Simulator& sim);
// Its pin-change stage: follows the clock and data lines, whatever moved them (a port write, a TRIS
// write, something outside).
void i2cPinChange(Simulator& sim, PinChangeCause cause);
// Its bus lines: SCL and SDA while a device is attached.
void i2cBusLines(const Simulator& sim, std::array<uint8_t, 2>& lines);
// Before the device row changes: an attached device lets go of SDA.
void i2cReleaseBus(Simulator& sim);
// After it changed: the masks and the bus lines follow the row, and an attached device takes the
// lines as they stand for where the bus starts from.
void i2cBusAttached(Simulator& sim);

}  // namespace kestrel

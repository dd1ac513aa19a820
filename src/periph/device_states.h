// The devices' state at one moment, as the run history keeps it with the chip's: what each device
// model holds that a run changes (the soft UART's two sides, the I2C EEPROM's bus state and
// contents, the LCD module, the oscilloscope's samples, the stimulus position). Settings made at the
// prompt are kept beside it, so that a change of them shows as a change made at the prompt. The
// views (the LCD's box, the trace drawn) are not kept: they are drawn again from the models.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "periph/i2c_eeprom.h"
#include "periph/lcd.h"
#include "periph/oscilloscope.h"
#include "periph/soft_uart.h"

namespace kestrel {

struct Simulator;

struct DeviceStates {
    uint16_t stimulusCount = 0, stimulusCursor = 0;
    SoftUartTx uartTx;
    SoftUartRx uartRx;
    // The --uart-in file's next byte for the receive queue, while the file is open.
    bool uartInOpen = false;
    long uartInOffset = 0;
    // The I2C EEPROM without its store, and the store while a device is set up.
    I2cEeprom i2c;
    Lcd lcd;
    Oscilloscope scope;

    DeviceStates() = default;
    DeviceStates(const DeviceStates&) = delete;
    DeviceStates& operator=(const DeviceStates&) = delete;
};

// Each row's save and restore entries, in table order; true when both hold the same.
void devicesSave(const Simulator& sim, DeviceStates& states);
void devicesRestore(Simulator& sim, const DeviceStates& states);
bool sameDeviceStates(const DeviceStates& a, const DeviceStates& b);
// After back or reverse put the machine at an earlier moment: each row's timeJumped entry.
void devicesTimeJumped(Simulator& sim);

// The rows' entries.
void stimulusSave(const Simulator& sim, DeviceStates& states);
void stimulusRestore(Simulator& sim, const DeviceStates& states);
void softUartSave(const Simulator& sim, DeviceStates& states);
void softUartRestore(Simulator& sim, const DeviceStates& states);
void i2cSave(const Simulator& sim, DeviceStates& states);
void i2cRestore(Simulator& sim, const DeviceStates& states);
void lcdSave(const Simulator& sim, DeviceStates& states);
void lcdRestore(Simulator& sim, const DeviceStates& states);
void scopeSave(const Simulator& sim, DeviceStates& states);
void scopeRestore(Simulator& sim, const DeviceStates& states);

}  // namespace kestrel

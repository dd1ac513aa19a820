// The I2C serial EEPROM as the pin-change dispatch calls it.
#pragma once

namespace kestrel {

struct Simulator;

// Pin-change stage 2: follows the clock and data lines.
void i2cBusUpdate(Simulator& sim);

}  // namespace kestrel

// The register display that follows runs and trace steps, and the EEPROM row format.
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

// The stack line, the status line and the register rows; limited shows only the registers
// selected for display.
void showRegisters(Simulator& sim, bool limited);
// One EEPROM display row for addresses a to b (one row of 16) into out (at least 96 bytes).
void formatEepromRow(const Simulator& sim, uint16_t a, uint16_t b, char* out);

}  // namespace kestrel

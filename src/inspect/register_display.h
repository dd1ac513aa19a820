// The register display that follows runs and trace steps, and the EEPROM row format. The line
// builders are shared with the full-screen windows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel {

struct Simulator;

// The stack line, the status line and the register rows; limited shows only the registers
// selected for display.
void showRegisters(Simulator& sim, bool limited);
// One EEPROM display row for addresses a to b (one row of 16) into out (at least 96 bytes).
void formatEepromRow(const Simulator& sim, uint16_t a, uint16_t b, char* out);

constexpr size_t displayLineSize = 96;
// "stackdepth=... max stackdepth=...:" and the eight slots, without a line end.
void formatStackLine(const Simulator& sim, char* out);
// "W=.. IP=.... Status=.. (bank=. ZR DC CY) CONF=....  SLEEP" with its line end.
void formatStatusLine(const Simulator& sim, char* out);
// The 16 registers from rowStart (a multiple of 16) as hex pairs, then their characters and a
// line end; limited leaves the registers not selected for display blank.
void formatRegisterRow(const Simulator& sim, uint8_t rowStart, bool limited, char* out);

}  // namespace kestrel

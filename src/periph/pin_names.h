// Pin arguments of the commands that attach the outside world to the chip's pins.
#pragma once

#include "cpu/cpu.h"

namespace kestrel {

struct Simulator;

// Reads a pin name from the next token of sim.line: an optional "R", then a value whose high hex
// digit is the port (A or B) and whose low one is the bit, of an implemented pin ("RB3", "b3",
// "A7" for MCLR). The token is consumed either way; on failure "syntax?" is reported unless quiet.
bool readPinName(Simulator& sim, bool quiet, PinRef& pin);

}  // namespace kestrel

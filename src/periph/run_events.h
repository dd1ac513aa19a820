// Platform events while the processor runs: keys and the 18.2 Hz tick. The run engine drains them
// between instructions, so their handlers never run inside one.
#pragma once

#include "shell/platform.h"

namespace kestrel {

struct Simulator;

// Drains the platform's event queue: right Shift + Esc sets Keypress, other keys go to
// deviceKeyEvent, ticks count the time limit down while the tick hook is installed.
void handleRunEvents(Simulator& sim);
// A key event during a run that does not stop it: hot keys on the function keys, characters for
// the software UART's receive queue.
void deviceKeyEvent(Simulator& sim, const PlatformEvent& event);
// The keyboard handler forgets the first digit of a byte typed in hex entry mode (power-on reset).
void clearPendingHexDigit(Simulator& sim);

}  // namespace kestrel

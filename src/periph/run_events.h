// Platform events while the processor runs: keys and the 18.2 Hz tick. The run engine drains them
// between instructions, so their handlers never run inside one.
#pragma once

namespace kestrel {

struct Simulator;

// Drains the platform's event queue: right Shift + Esc sets Keypress, other keys go to
// deviceKeyEvent, ticks count the time limit down while the tick hook is installed.
void handleRunEvents(Simulator& sim);

}  // namespace kestrel

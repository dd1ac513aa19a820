// The oscilloscope trace as the run engine, the pin-change dispatch and the reset call it.
#pragma once

namespace kestrel {

struct Simulator;

// Every instruction cycle: the periodic sample timer.
void scopeCycle(Simulator& sim);
// Pin-change stage 3: a sample on every change of a traced pin.
void scopeWatch(Simulator& sim);
// Draws the trace rows (at the start of every run while the trace is on).
void scopeDraw(Simulator& sim);
// Notes the present direction and level of every channel without sampling.
void scopeTakePinState(Simulator& sim);
// The reset command: the trace starts again at its first column.
void scopeRestart(Simulator& sim);

}  // namespace kestrel

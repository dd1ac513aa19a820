// The oscilloscope trace of pin levels.
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

struct Oscilloscope {
    bool on = false;
    bool onChange = false;  // samples on every pin change instead of by interval
    uint16_t channels = 0;  // pins traced; 0 while off
    uint16_t width = 77;    // trace columns
};

// After any change of on or onChange: the engine steps the sample timer while the trace is on, and
// the change sampler watches the pins while it samples on change.
void updateScopeMasks(Simulator& sim);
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

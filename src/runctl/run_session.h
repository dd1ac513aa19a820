// Everything around a run that is not the chip's: the screens, the pin processing before the first
// instruction, the watched registers, the oscilloscope's trace area, the tick edge the run starts
// on and the platform's event sources. Cpu::run calls the two halves through its hooks, after it
// has cleared the stop reason and the run's counters and before it adds the run to the totals.
#pragma once

namespace kestrel {

struct Simulator;

void beginRunSession(Simulator& sim);
void endRunSession(Simulator& sim);

}  // namespace kestrel

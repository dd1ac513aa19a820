// Host time of runs. The run session takes runStartTick on a tick edge and runEndTick at the run's
// end; the run commands add the ticks of each run they report to the sums here.
#pragma once

#include <cstdint>

#include "shell/platform.h"

namespace kestrel {

struct Simulator;

// The host tick count during a run, one day later when midnight passed since runStartTick.
uint32_t runTickNow(Simulator& sim);
// Clears the stopwatch in the middle of a run (a periodic stimulus sequence starting over).
void restartStopwatchInRun(Simulator& sim);
// Adds the last run's host ticks to totalTicks and stopwatchTicks.
void accountRunTicks(Simulator& sim);

}  // namespace kestrel

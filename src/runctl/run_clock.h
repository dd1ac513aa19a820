// Host time of runs. Cpu::run takes runStartMicros at its start and runEndMicros at its end, from
// the platform's monotonic clock; the run commands add the time of each run they report to the
// sums here.
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

// Clears the stopwatch in the middle of a run (a periodic stimulus sequence starting over).
void restartStopwatchInRun(Simulator& sim);
// Adds the last run's host time to totalMicros and stopwatchMicros.
void accountRunTime(Simulator& sim);

}  // namespace kestrel

// Host time and cycle totals around runs. Cpu::run calls beginRunClock at its start and
// endRunClock at its end; the run commands call accountRunTicks after each run they report.
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

// Ticks in one day of the host tick source, which restarts at midnight.
constexpr uint32_t ticksPerDay = 1573040;

// Waits for the host tick count to change and takes the new count as runStartTick, so that a
// run starts on a tick edge; the stopwatch counts this run's cycles and ticks from its start.
void beginRunClock(Simulator& sim);
// Takes runEndTick and adds the run's cycles to totalCycles and the stopwatch.
void endRunClock(Simulator& sim);
// The host tick count during a run, one day later when midnight passed since runStartTick.
uint32_t runTickNow(Simulator& sim);
// Clears the stopwatch in the middle of a run (a periodic stimulus sequence starting over).
void restartStopwatchInRun(Simulator& sim);
// Adds the last run's host ticks to totalTicks and stopwatchTicks.
void accountRunTicks(Simulator& sim);

}  // namespace kestrel

/*
 * Adds a finished run's host time to the sums and restarts the stopwatch mid-run.
 */
#include "runctl/run_clock.h"

#include "shell/simulator.h"

namespace kestrel {

void restartStopwatchInRun(Simulator& sim) {
    sim.run.restartStopwatch(sim.platform.hostMicroseconds());
}

void accountRunTime(Simulator& sim) {
    RunControl& run = sim.run;
    run.totalMicros += run.runEndMicros - run.runStartMicros;
    run.stopwatchMicros += run.runEndMicros - run.runStopwatchBaseMicros();
    // Cleared only after the base above was taken.
    run.stopwatchBaseByCycles = false;
}

}  // namespace kestrel

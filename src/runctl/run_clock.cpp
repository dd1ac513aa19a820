#include "runctl/run_clock.h"

#include "shell/simulator.h"

namespace kestrel {

uint32_t runTickNow(Simulator& sim) {
    uint32_t now = sim.platform.tickCount();
    if (now < sim.run.runStartTick) now += ticksPerDay;
    return now;
}

void restartStopwatchInRun(Simulator& sim) {
    RunControl& run = sim.run;
    run.stopwatchCycles = 0;
    run.stopwatchTicks = 0;
    run.stopwatchBase = run.runCycles;
    run.stopwatchTickBase = runTickNow(sim);
}

void accountRunTicks(Simulator& sim) {
    RunControl& run = sim.run;
    run.totalTicks += run.runEndTick - run.runStartTick;
    run.stopwatchTicks += run.runEndTick - run.stopwatchTickBase;
}

}  // namespace kestrel

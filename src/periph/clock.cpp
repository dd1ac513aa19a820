#include "periph/clock.h"

#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

void updateClockMasks(Simulator& sim) { sim.setCycleService(cycleService::Throttle, sim.clock.throttleDelay != 0); }

void throttleWait(Simulator&) {}

void cmdFrequency(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdThrottle(Simulator& sim, int row) { commandNotBuilt(sim, row); }

}  // namespace kestrel

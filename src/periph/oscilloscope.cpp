#include "periph/oscilloscope.h"

#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

void updateScopeMasks(Simulator& sim) {
    sim.setCycleService(cycleService::Oscilloscope, sim.scope.on);
    sim.setPinWatcher(pinWatch::ScopeChange, sim.scope.onChange);
}

void scopeCycle(Simulator&) {}
void scopeWatch(Simulator&) {}
void scopeDraw(Simulator&) {}
void scopeTakePinState(Simulator&) {}
void scopeRestart(Simulator&) {}

void cmdOscope(Simulator& sim, int row) { commandNotBuilt(sim, row); }

}  // namespace kestrel

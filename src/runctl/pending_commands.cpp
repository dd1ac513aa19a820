// Commands of this folder that are not built yet answer with commandNotBuilt.
#include "shell/commands.h"

namespace kestrel {

void cmdRun(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdTrace(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdExecute(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdWhere(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdBreakpoints(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdRegBreakpoints(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdStopwatch(Simulator& sim, int row) { commandNotBuilt(sim, row); }

}  // namespace kestrel

#include "runctl/state_report.h"

namespace kestrel {

void showState(Simulator&, bool) {}

}  // namespace kestrel

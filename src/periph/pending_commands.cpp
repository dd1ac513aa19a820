// Commands of this folder that are not built yet answer with commandNotBuilt.
#include "shell/commands.h"

namespace kestrel {

void cmdPorts(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdKeys(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdMacro(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdSoftUart(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdView(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdOscope(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdFrequency(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdThrottle(Simulator& sim, int row) { commandNotBuilt(sim, row); }

}  // namespace kestrel

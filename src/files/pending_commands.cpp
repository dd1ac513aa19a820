// Commands of this folder that are not built yet answer with commandNotBuilt.
#include "shell/commands.h"

namespace kestrel {

void cmdName(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdLoad(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdCreate(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdSave(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdHex(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdHelp(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdDir(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdBrowse(Simulator& sim, int row) { commandNotBuilt(sim, row); }

}  // namespace kestrel

#include "shell/simulator.h"

namespace kestrel {

void loadInternal(Simulator& sim) { sim.console.print("load: not available in this build\n"); }

}  // namespace kestrel

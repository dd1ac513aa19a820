// Commands of this folder that are not built yet answer with commandNotBuilt.
#include "shell/commands.h"

namespace kestrel {

void cmdHelp(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdDir(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdBrowse(Simulator& sim, int row) { commandNotBuilt(sim, row); }

}  // namespace kestrel

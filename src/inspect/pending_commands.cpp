// Commands of this folder that are not built yet answer with commandNotBuilt.
#include "shell/commands.h"

namespace kestrel {

void cmdAssemble(Simulator& sim, int row) { commandNotBuilt(sim, row); }

}  // namespace kestrel


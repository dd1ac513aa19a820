// Commands of this folder that are not built yet answer with commandNotBuilt.
#include "shell/commands.h"

namespace kestrel {

void cmdScreen(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdRegDisplay(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdWatchRegs(Simulator& sim, int row) { commandNotBuilt(sim, row); }

}  // namespace kestrel

#include "screen/windows.h"

namespace kestrel {

void refreshWindows(Simulator&) {}
void reanchorWindows(Simulator&) {}
void drawFrame(Simulator&, int, uint8_t) {}
bool windowTakesFocus(const Simulator&, int) { return false; }
void runWindowKeyHandler(Simulator&, int) {}
void rebuildScreen(Simulator&, int) {}

}  // namespace kestrel

// Commands of this folder that are not built yet answer with commandNotBuilt.
#include "shell/commands.h"

namespace kestrel {

void cmdRegisters(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdEnter(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdFill(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdEeprom(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdEnterEeprom(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdFillEeprom(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdUnassemble(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdAssemble(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdConfig(Simulator& sim, int row) { commandNotBuilt(sim, row); }

}  // namespace kestrel

#include "inspect/register_display.h"

namespace kestrel {

void showRegisters(Simulator&, bool) {}
void formatEepromRow(const Simulator&, uint16_t, uint16_t, char* out) { out[0] = '\0'; }

}  // namespace kestrel

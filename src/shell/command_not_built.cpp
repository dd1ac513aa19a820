#include <cstdio>

#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

void commandNotBuilt(Simulator& sim, int row) {
    const char* name = row >= 0 && row < commandCount ? commandTable[row].name : "this command";
    sim.console.printf("%s: not available in this build\n", name);
}

}  // namespace kestrel

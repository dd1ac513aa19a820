#include <array>
#include <cstdio>
#include <cstring>

#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// The commands whose handler still answers with commandNotBuilt, one a line: a command's line goes
// when the command is built (a test holds the two together). Every command is built now.
constexpr std::array<const char*, 0> notBuiltYet{};

}  // namespace

bool commandNotBuiltYet(const char* name) {
    for (const char* entry : notBuiltYet)
        if (std::strcmp(entry, name) == 0) return true;
    return false;
}

void commandNotBuilt(Simulator& sim, int row) {
    const char* name = row >= 0 && row < commandCount ? commandTable[row].name : "this command";
    sim.console.printf("%s: not available in this build\n", name);
}

}  // namespace kestrel

// input, output and pause: the script and the output log.
#include <cstring>

#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {
// File names given as the rest of the line run from the scan position to the end of the line.
const char* restOfLine(Simulator& sim) { return sim.line.text + sim.line.pos; }
}  // namespace

void cmdInput(Simulator& sim, int) {
    Console& con = sim.console;
    con.closeScript();
    const char* name = restOfLine(sim);
    if (!*name) return;
    std::FILE* f = std::fopen(name, "rb");
    if (!f) {
        con.print(name);
        con.print(" not found!\n");
        return;
    }
    std::fseek(f, 0, SEEK_END);
    con.scriptLength = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    con.script = f;
}

void cmdOutput(Simulator& sim, int) {
    Console& con = sim.console;
    con.closeLog();
    const char* name = restOfLine(sim);
    if (!*name) return;
    std::FILE* f = std::fopen(name, "r+b");
    if (f) std::fseek(f, 0, SEEK_END);
    else f = std::fopen(name, "w+b");
    if (!f) {
        parseError(sim, "name?");
        return;
    }
    con.log = f;
}

void cmdPause(Simulator& sim, int) {
    Console& con = sim.console;
    if (!con.script || con.log) return;
    con.print("Press any key to continue, Esc to quit...");
    if (sim.platform.readKey() == key::Esc) con.closeScript();
    con.print("\n");
}

}  // namespace kestrel

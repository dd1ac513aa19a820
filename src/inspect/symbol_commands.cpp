// calc and symbols.
#include <cstdio>

#include "inspect/symbols.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

void cmdCalc(Simulator& sim, int) {
    CommandLine& line = sim.line;
    uint16_t saved = line.pos;
    if (!nextToken(line, line.tokenBuffer)) {
        parseError(sim, "number?");
        return;
    }
    line.pos = saved;
    uint16_t value = 0;
    if (!parseOptionalWord(sim, value)) {
        parseError(sim, "number?");
        return;
    }
    sim.console.printf("%04X\n", value);
}

void cmdSymbols(Simulator& sim, int) {
    const SymbolTable& table = sim.symbols;
    if (!table.store || table.count == 0) {
        sim.console.print("no symbols\n");
        return;
    }
    skipBlanks(sim.line);
    bool pauses = sim.line.atEnd();
    int lines = 0;
    for (int r = 0; r < table.count; ++r) {
        const Symbol& s = (*table.store)[r];
        char entry[32];
        for (size_t i = 0; i < sizeof s.name; ++i) {
            unsigned char c = static_cast<unsigned char>(s.name[i]);
            entry[i] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : ' ';
        }
        std::snprintf(entry + sizeof s.name, sizeof entry - sizeof s.name, "%04x       ", s.value);
        sim.console.print(entry);
        if (r % 3 != 2) continue;
        sim.console.print("\n");
        // A screenful: the command window's rows but the one the pause takes.
        if (++lines % (sim.console.height - 1) == 0 && r + 1 < table.count && pauses) {
            sim.console.print("Press any key to continue...");
            sim.platform.readKey();
            sim.console.print("\n");
        }
    }
    if (table.count % 3 != 0) sim.console.print("\n");
}

}  // namespace kestrel

// calc, symbols and regnames.
#include <cstdio>
#include <string>

#include "inspect/symbols.h"
#include "screen/windows.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

void cmdCalc(Simulator& sim, int) {
    CommandLine& line = sim.line;
    uint16_t saved = line.pos;
    // Looking ahead rejects an empty line, for which parseOptionalWord can succeed without a
    // number; the position then goes back so that the expression is read from its start.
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

// Three entries of 25 characters a line: the name in 14 columns, the value, seven blanks. A longer
// name is shown whole and takes as many entries' room as it needs.
void cmdSymbols(Simulator& sim, int) {
    const SymbolTable& table = sim.symbols;
    if (!table.store || table.count == 0) {
        sim.console.print("no symbols\n");
        return;
    }
    skipBlanks(sim.line);
    const bool pauses = sim.line.atEnd();
    constexpr size_t entryWidth = 25, valueWidth = 11, perLine = 3;
    int lines = 0;
    size_t column = 0;  // entries' room used on the current line
    auto endLine = [&](bool moreFollow) {
        sim.console.print("\n");
        column = 0;
        // A screenful: the command window's rows but the one the pause takes.
        if (++lines % (sim.console.height - 1) == 0 && moreFollow && pauses) {
            sim.console.print("Press any key to continue...");
            sim.platform.readKey();
            sim.console.print("\n");
        }
    };
    std::string entry;
    for (int r = 0; r < table.count; ++r) {
        const Symbol& s = (*table.store)[r];
        std::string_view name = symbolName(table, r);
        if (name.size() < sizeof s.name) name = std::string_view(s.name, sizeof s.name);
        const size_t room = (name.size() + 1 + valueWidth + entryWidth - 1) / entryWidth;
        const size_t slots = name.size() == sizeof s.name ? 1 : room;
        if (column > 0 && column + slots > perLine) endLine(true);
        entry.assign(slots * entryWidth - valueWidth, ' ');
        for (size_t i = 0; i < name.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            if (c >= 0x20 && c <= 0x7E) entry[i] = static_cast<char>(c);
        }
        char value[16];
        std::snprintf(value, sizeof value, "%04x       ", s.value);
        entry += value;
        sim.console.print(entry.c_str());
        column += slots;
        if (column >= perLine) endLine(r + 1 < table.count);
    }
    if (column > 0) sim.console.print("\n");
}

// regnames [ON | OFF]
void cmdRegNames(Simulator& sim, int) {
    parseOnOff(sim, sim.listing.registerNames);
    sim.console.printf("Register names: %s\n", sim.listing.registerNames ? "ON" : "OFF");
    refreshWindows(sim);
}

}  // namespace kestrel

// regdisplay: the registers the register listings show.
#include <array>

#include "inspect/expression.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr int registerCount = 0x100;

}  // namespace

// regdisplay [reg | first,last ...]: registers 0x00-0x1F and those named are shown.
void cmdRegDisplay(Simulator& sim, int) {
    CommandLine& line = sim.line;
    std::array<bool, registerCount> selection{};
    for (int r = 0; r < 0x20; ++r) selection[static_cast<size_t>(r)] = true;
    while (nextToken(line, line.tokenBuffer)) {
        uint32_t first = 0, last = 0;
        if (!parseValue(sim, line.tokenBuffer, first) || first >= registerCount) {
            parseError(sim, "out of range");
            return;
        }
        last = first;
        if (line.current() == ',') {
            // A number followed at once by a comma starts a range.
            if (!nextToken(line, line.tokenBuffer) || !parseValue(sim, line.tokenBuffer, last) ||
                last >= registerCount || first >= last) {
                parseError(sim, "out of range");
                return;
            }
        }
        for (uint32_t r = first; r <= last; ++r) selection[r] = true;
    }
    sim.screen.regDisplay = selection;
}

}  // namespace kestrel

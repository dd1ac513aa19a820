/*
 * Turns the next command-line token into a port and bit, and writes pin only on success, so a
 * failed read leaves the caller's value alone.
 */
#include "periph/pin_names.h"

#include "inspect/expression.h"
#include "shell/command_line.h"
#include "shell/simulator.h"

namespace kestrel {

bool readPinName(Simulator& sim, bool quiet, PinRef& pin) {
    CommandLine& line = sim.line;
    bool ok = false;
    if (nextToken(line, line.tokenBuffer)) {
        const char* text = upperAscii(line.tokenBuffer[0]) == 'R' ? line.tokenBuffer + 1 : line.tokenBuffer;
        uint32_t value = 0;
        if (parseValue(sim, text, value) && value < 0x100) {
            // 0xB3 gives port 11 - 10 = 1 and bit 3; a high digit below A wraps to a huge unsigned
            // port, which port <= 1 rejects.
            uint32_t port = (value >> 4) - 10, bit = value & 0x0F;
            if (port <= 1 && bit <= 7 && (implementedPins[port] & bitTable[bit])) {
                pin.port = static_cast<uint8_t>(port);
                pin.bit = static_cast<uint8_t>(bit);
                ok = true;
            }
        }
    }
    if (!ok && !quiet) parseError(sim, "syntax?");
    return ok;
}

}  // namespace kestrel

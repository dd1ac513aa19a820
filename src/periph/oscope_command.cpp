// The oscope command: sets the trace up, shows it, switches it off.
#include <array>

#include "inspect/expression.h"
#include "periph/oscilloscope.h"
#include "periph/pin_names.h"
#include "periph/scope_trace.h"
#include "screen/line_editor.h"
#include "screen/user_screen.h"
#include "screen/windows.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// Off: the rows go back to the program's output, blank.
void switchOff(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    scopeEraseTrace(sim);
    s.on = s.onChange = s.dirty = false;
    s.channels = 0;
    s.countdown = 0;
    s.head = s.tail = 0;
    updateScopeMasks(sim);
}

}  // namespace

// oscope [interval pin [pin ...] | OFF]
void cmdOscope(Simulator& sim, int) {
    Oscilloscope& s = sim.scope;
    CommandLine& line = sim.line;
    skipBlanks(line);
    if (line.atEnd()) {
        if (s.channels == 0) return;
        swapScreens(sim);
        scopeDraw(sim);
        sim.platform.present();
        waitKey(sim);
        swapScreens(sim);
        return;
    }
    uint16_t start = line.pos;
    if (nextToken(line, line.tokenBuffer) && equalNoCase(line.tokenBuffer, "OFF") == 0) {
        switchOff(sim);
        return;
    }
    line.pos = start;
    switchOff(sim);

    // A first word that reads as a pin name was likely meant as one, and the interval left out.
    bool warn = false;
    if (upperAscii(line.current()) != 'R') {
        PinRef ignored;
        warn = readPinName(sim, true, ignored);
    }
    line.pos = start;
    uint32_t interval = 0;
    if (!nextToken(line, line.tokenBuffer) || !parseValue(sim, line.tokenBuffer, interval)) {
        parseError(sim, "syntax?");
        return;
    }
    std::array<PinRef, Oscilloscope::maxChannels> pins{};
    int count = 0;
    for (skipBlanks(line); count < Oscilloscope::maxChannels && !line.atEnd(); skipBlanks(line))
        if (!readPinName(sim, false, pins[count++])) return;
    if (count == 0) {
        parseError(sim, "syntax?");
        return;
    }

    s.pin = pins;
    s.channels = static_cast<uint16_t>(count);
    s.interval = s.countdown = interval;
    s.onChange = interval == 0;
    s.on = true;
    s.head = s.tail = 0;
    if (s.onChange) scopeTakePinState(sim);
    updateScopeMasks(sim);
    if (sim.userScreen.wantedLimitRow == userRowsShown(sim) - 1) setUserLimitRow(sim, scopeFirstTraceRow(sim));
    scopeDraw(sim);
    if (warn) sim.console.print("Warning: did you forget the frequency?\n");
}

}  // namespace kestrel

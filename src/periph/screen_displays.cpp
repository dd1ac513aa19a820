#include "periph/screen_displays.h"

#include <algorithm>

#include "periph/lcd.h"
#include "periph/lcd_box.h"
#include "periph/oscilloscope.h"
#include "periph/port_keys.h"
#include "periph/scope_trace.h"
#include "periph/soft_uart.h"
#include "screen/screen_state.h"
#include "screen/user_screen.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// The command window shows another number of the user screen's rows than before: the live
// displays at its bottom (the oscilloscope's rows, the LCD's box) move with its last row, and the
// program's output region ends above them.
void moveBottomDisplays(Simulator& sim, int rowsBefore) {
    const Oscilloscope& scope = sim.scope;
    if (scope.on)
        for (int r = std::max(0, rowsBefore - scope.channels); r < UserScreen::rows; ++r)
            for (int c = 0; c < UserScreen::columns; ++c) putUserCell(sim, r, c, Cell{' ', 0x07});
    setUserRegion(sim);
    if (sim.lcd.configured()) lcdDrawBox(sim);
    if (scope.on) scopeDraw(sim);
}

bool holdUserRows(const Simulator& sim) {
    return (sim.screen.layout != ScreenLayout::Wide && sim.ports.showPortStatus) || sim.scope.channels > 0;
}

bool programOutput(const Simulator& sim) { return sim.softUart.tx.configured; }

}  // namespace

void giveDeviceDisplays(Simulator& sim) {
    ScreenState::DeviceDisplays& d = sim.screen.deviceDisplays;
    d.moveToBottom = moveBottomDisplays;
    d.layoutApplied = updatePortDisplayMasks;
    d.redrawn = invalidatePortDisplay;
    d.holdUserRows = holdUserRows;
    d.programOutput = programOutput;
}

}  // namespace kestrel

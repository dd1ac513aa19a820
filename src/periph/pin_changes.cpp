/*
 * Tests each device's condition again before calling it, because processPinChanges only
 * establishes that at least one holds.
 */
#include "periph/pin_changes.h"

#include "periph/i2c_eeprom.h"
#include "periph/oscilloscope.h"
#include "periph/port_display.h"
#include "periph/soft_uart.h"

namespace kestrel {

void pinChangeStages(Simulator& sim) {
    if (sim.softUart.txActive && sim.cpu.portWriteFlag) softUartWatchStart(sim);
    if (sim.i2c.configured()) i2cBusUpdate(sim);
    if (sim.scope.onChange) scopeWatch(sim);
    // Either flag alone is enough to redraw.
    if (sim.ports.showPortStatus || sim.screen.portsWindowShown) drawPortDisplay(sim);
}

}  // namespace kestrel

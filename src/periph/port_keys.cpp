/*
 * Passes the port display's two switches on as pin-watcher settings; the display and key hooks do
 * nothing, and the commands hand their row to commandNotBuilt.
 */
#include "periph/port_keys.h"

#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

void updatePortDisplayMasks(Simulator& sim) {
    // Passed whether set or clear, so one call serves switching on and off; each switch has its
    // own bit because either alone gets the display drawn.
    sim.setPinWatcher(pinWatch::PortDisplay, sim.ports.showPortStatus);
    sim.setPinWatcher(pinWatch::PortsWindow, sim.screen.portsWindowShown);
}

void drawPortDisplay(Simulator&) {}
void invalidatePortDisplay(Simulator&) {}
void deviceKeyEvent(Simulator&, const PlatformEvent&) {}
void clearPendingHexDigit(Simulator&) {}

void cmdPorts(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdKeys(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdMacro(Simulator& sim, int row) { commandNotBuilt(sim, row); }

}  // namespace kestrel

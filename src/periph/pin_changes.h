// Pin change processing: every place that can change a pin or a port register hands the new pin
// state to the devices that watch the pins, in a fixed order.
#pragma once

#include "shell/simulator.h"

namespace kestrel {

// The stages in order: soft UART start-bit detection (only for a port write of the program), the
// I2C bus, the oscilloscope's change sampler, the port pin display.
void pinChangeStages(Simulator& sim);

// Runs the stages whose device is active; with every watcher off it costs one test per device.
inline void processPinChanges(Simulator& sim) {
    if ((sim.softUart.txActive && sim.cpu.portWriteFlag) || sim.i2c.configured() || sim.scope.onChange ||
        sim.ports.showPortStatus || sim.screen.portsWindowShown)
        pinChangeStages(sim);
}

}  // namespace kestrel

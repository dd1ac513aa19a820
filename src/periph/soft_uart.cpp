/*
 * Keeps the UART's cycle service on while either side is active and its start watcher while the
 * transmit side is; the step and reset hooks do nothing.
 */
#include "periph/soft_uart.h"

#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

void updateSoftUartMasks(Simulator& sim) {
    sim.setCycleService(cycleService::SoftUart, sim.softUart.txActive || sim.softUart.rxActive);
    // Receiving alone needs no pin watcher.
    sim.setPinWatcher(pinWatch::SoftUartStart, sim.softUart.txActive);
}

void softUartReceiveStep(Simulator&) {}
void softUartTransmitStep(Simulator&) {}
void softUartWatchStart(Simulator&) {}
void softUartReset(Simulator&) {}

void cmdSoftUart(Simulator& sim, int row) { commandNotBuilt(sim, row); }
void cmdView(Simulator& sim, int row) { commandNotBuilt(sim, row); }

}  // namespace kestrel

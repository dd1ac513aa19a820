// The software UART as the run engine, the pin-change dispatch and the reset call it.
#pragma once

namespace kestrel {

struct Simulator;

// Every instruction cycle: the receive-pin driver, then the transmit-pin monitor.
void softUartCycle(Simulator& sim);
// Pin-change stage 1: start-bit detection on a port write of the program.
void softUartWatchStart(Simulator& sim);
// The reset command: bit timers and line state back to idle.
void softUartReset(Simulator& sim);

}  // namespace kestrel

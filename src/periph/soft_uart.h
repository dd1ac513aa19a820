// The software UART: decodes what the program transmits on a pin and drives typed characters onto
// the pin on which it receives.
#pragma once

namespace kestrel {

struct Simulator;

struct SoftUart {
    bool txActive = false;  // transmit monitor: "none" at start
    bool rxActive = false;  // receive driver: "none" at start
};

// After any change of either side: the engine steps the UART while one side is active, and its
// start-bit detection watches the pins while the transmit side is.
void updateSoftUartMasks(Simulator& sim);
// Every instruction cycle, first the receive side (while it is active), then the transmit side
// (while it is active).
void softUartReceiveStep(Simulator& sim);
void softUartTransmitStep(Simulator& sim);
// Pin-change stage 1: start-bit detection on a port write of the program.
void softUartWatchStart(Simulator& sim);
// The reset command: bit timers and line state back to idle.
void softUartReset(Simulator& sim);

}  // namespace kestrel

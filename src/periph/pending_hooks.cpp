// Services of the outside devices that are not built yet: each does nothing. The run engine and
// the pin-change dispatch call them only while their device is active.
#include "periph/oscilloscope.h"
#include "periph/port_display.h"
#include "periph/run_events.h"
#include "periph/soft_uart.h"
#include "periph/stimulus.h"
#include "periph/throttle.h"

namespace kestrel {

void softUartCycle(Simulator&) {}
void softUartWatchStart(Simulator&) {}
void softUartReset(Simulator&) {}
void scopeCycle(Simulator&) {}
void scopeWatch(Simulator&) {}
void scopeDraw(Simulator&) {}
void scopeTakePinState(Simulator&) {}
void scopeRestart(Simulator&) {}
void drawPortDisplay(Simulator&) {}
void invalidatePortDisplay(Simulator&) {}
void throttleWait(Simulator&) {}
void deviceKeyEvent(Simulator&, const PlatformEvent&) {}
void clearPendingHexDigit(Simulator&) {}

}  // namespace kestrel

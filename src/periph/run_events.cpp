/*
 * Empties the event queue in batches of up to 32, handling events in order. Stopping a run only
 * sets sim.run.stopReason, so events queued behind the stop are still handled and a later reason
 * replaces an earlier one.
 */
#include "periph/run_events.h"

#include "periph/clock.h"
#include "periph/lcd_box.h"
#include "periph/port_keys.h"
#include "periph/scope_trace.h"
#include "screen/watch_registers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint8_t releaseBit = 0x80;

void keyEvent(Simulator& sim, const PlatformEvent& event) {
    bool press = (event.scanCode & releaseBit) == 0;
    // Returning here keeps the press from the listeners and devices; the key's release still
    // reaches them.
    if (press && event.character == key::Esc && (event.shiftState & shift::Right)) {
        sim.run.stopReason = StopReason::Keypress;
        return;
    }
    sim.deviceListeners.keyTaken(sim, event);
    deviceKeyEvent(sim, event);
}

void tickEvent(Simulator& sim) {
    if (!sim.clock.tickHookInstalled) return;
    RunControl& run = sim.run;
    // Zero means no limit and must not be decremented; a timeLeft of 1 stops the run on this tick.
    if (run.timeLeft != 0 && --run.timeLeft == 0) run.stopReason = StopReason::ElapsedTime;
    if (runCommandOutOfTime(sim)) run.stopReason = StopReason::RunTimeLimit;
    if (sim.screen.watchCount != 0 && --sim.clock.watchRefresh == 0) {
        sim.clock.watchRefresh = watchRefreshTicks;
        drawWatchItems(sim);
    }
}

}  // namespace

void handleRunEvents(Simulator& sim) {
    PlatformEvent batch[32];
    int n;
    bool ticked = false;
    while ((n = sim.platform.events.drain(batch, 32)) > 0) {
        for (int i = 0; i < n; ++i) {
            if (batch[i].kind == PlatformEvent::Kind::Key) {
                keyEvent(sim, batch[i]);
            } else {
                tickEvent(sim);
                ticked = true;
            }
        }
    }
    // Taken after the queue is empty, so it overrides a time limit reached in the same call.
    if (sim.platform.events.takeStop()) sim.run.stopReason = StopReason::Keypress;
    // The screen is redrawn on the tick during a run, so what the program writes shows as it runs.
    if (ticked) {
        scopeDrawPending(sim);
        lcdShowChanges(sim);
        sim.platform.present();
    }
}

}  // namespace kestrel

#include "runctl/run_session.h"

#include "periph/clock.h"
#include "periph/oscilloscope.h"
#include "periph/soft_uart.h"
#include "periph/stimulus.h"
#include "runctl/register_checks.h"
#include "runctl/run_clock.h"
#include "screen/user_screen.h"
#include "screen/watch_registers.h"
#include "shell/simulator.h"

namespace kestrel {

void beginRunSession(Simulator& sim) {
    RunControl& run = sim.run;
    watchRegisterBreakpoints(sim);
    if (sim.stimulus.count != 0) syncStimulus(sim);
    swapScreens(sim);
    processPinChanges(sim, PinChangeCause::Other);
    softUartRunStarts(sim);
    // Runs start on a tick edge.
    run.runStartTick = sim.platform.waitTickEdge();
    run.stopwatchTickBase = run.runStartTick;
    if (sim.screen.watchCount != 0) {
        drawWatchItems(sim);
        sim.clock.watchRefresh = watchRefreshTicks;
    }
    if (sim.scope.on) scopeDraw(sim);
    sim.clock.tickHookInstalled = run.timeLimit != 0 || sim.screen.watchCount != 0;
    sim.platform.beginRun();
}

void endRunSession(Simulator& sim) {
    sim.clock.tickHookInstalled = false;
    sim.platform.endRun();
    sim.platform.events.clear();  // events after the last instruction belong to no run
    sim.run.runEndTick = runTickNow(sim);
    swapScreens(sim);
    softUartRunEnds(sim);
}

}  // namespace kestrel

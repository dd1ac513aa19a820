#include "runctl/run_session.h"

#include "periph/devices.h"
#include "runctl/register_checks.h"
#include "runctl/run_clock.h"
#include "runctl/stop_report.h"
#include "screen/user_screen.h"
#include "screen/watch_registers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {
constexpr int ctrlC = 3;
}  // namespace

void beginRunSession(Simulator& sim) {
    RunControl& run = sim.run;
    watchRegisterBreakpoints(sim);
    swapScreens(sim);
    devicesRunPreparing(sim);
    processPinChanges(sim, PinChangeCause::Other);
    devicesRunStarts(sim);
    // A run starts at once; its host time comes from the monotonic clock.
    run.runStartMicros = run.stopwatchMicrosBase = sim.platform.hostMicroseconds();
    run.stopwatchBaseByCycles = false;
    if (sim.screen.watchCount != 0) {
        drawWatchItems(sim);
        sim.clock.watchRefresh = watchRefreshTicks;
    }
    sim.clock.tickHookInstalled = run.timeLimit != 0 || sim.screen.watchCount != 0 || sim.clock.maxRunSeconds != 0;
    sim.platform.beginRun();
}

void endRunSession(Simulator& sim) {
    sim.clock.tickHookInstalled = false;
    sim.platform.endRun();
    // Events after the last instruction belong to no run; a stop request stays for the command.
    sim.platform.events.clear();
    sim.run.runEndMicros = sim.platform.hostMicroseconds();
    devicesRunEnds(sim);
    swapScreens(sim);
    devicesRunEnded(sim);
}

RunCommandScope::RunCommandScope(Simulator& s) : sim(s) {
    ticking = sim.platform.beginRunCommand(reason, sizeof reason);
    sim.run.commandStartMicros = sim.platform.hostMicroseconds();
    // Until the command's breakpoints say otherwise, every address breakpoint stops; no condition
    // has failed in this command yet.
    sim.run.decidingBreaks = false;
    sim.breakpoints.failedEntry = sim.regBreakpoints.failedEntry = 0;
}

RunCommandScope::~RunCommandScope() { sim.platform.endRunCommand(); }

bool RunCommandScope::runMayStart() {
    // The tick matters only to a run with a time limit; without one the run starts even when the
    // tick was refused.
    if (ticking || (sim.run.timeLimit == 0 && sim.clock.maxRunSeconds == 0)) return true;
    sim.console.printf("No timer for the time limit (%s): the run is not started\n", reason);
    return false;
}

bool stopAskedBetweenRuns(Simulator& sim) {
    if (sim.platform.events.takeStop()) return true;
    if (runCommandOutOfTime(sim)) {
        sim.run.stopReason = StopReason::RunTimeLimit;
        printStopReport(sim);
        sim.run.stopReason = StopReason::None;
        return true;
    }
    if (sim.platform.pollKey() < 0) return false;
    int k = sim.platform.readKey();
    return k == key::Esc || k == ctrlC;
}

}  // namespace kestrel

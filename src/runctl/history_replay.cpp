/*
 * Puts the whole machine back to an earlier moment and runs it forward again without visible
 * effects. A caller first keeps the present in a Present, opens a ReplayScope, restores a snapshot
 * and advances with replayToCycle or replayPasses, both of which work through replayRun. While the
 * scope sets history.replaying, the engine's run hooks lead to replayRunStarts, replayRunEvents
 * and replayRunEnds instead of the run session. Once the scope has closed, the caller ends with
 * standAfter to stay at the moment reached, or with putBack to return.
 */
#include "runctl/history_replay.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "periph/devices.h"
#include "runctl/breakpoint_additions.h"
#include "runctl/history.h"
#include "runctl/register_checks.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// A replay's runs are at most this long, so that the trace ring's index, which moves once an
// instruction, tells how many instructions a run made (the longest instruction with an interrupt
// entry after it takes a few cycles more than the limit).
constexpr uint64_t countedRunCycles = TraceHistory::size - 8;

}  // namespace

// The caller must have allocated s.devices, which is written through unchecked.
void captureMachine(const Simulator& sim, HistorySnapshot& s, bool inRun) {
    const RunControl& run = sim.run;
    s.cpu = sim.cpu;
    s.trace = sim.traceHistory;
    s.busPulledLow = sim.busPulledLow;
    s.totalCycles = run.totalCycles;
    s.stopwatchCycles = run.stopwatchCycles;
    s.totalMicros = run.totalMicros;
    s.stopwatchMicros = run.stopwatchMicros;
    s.passesToNext = 0;
    s.passesKnown = false;
    devicesSave(sim, *s.devices);
    if (inRun) {
        // As the run's end leaves it: the PCL image stored, the last word fetched, the quiet
        // window closed, the run's cycles in the totals.
        Cpu& cpu = s.cpu;
        cpu.pclImageHeld = true;
        cpu.quietOpen = false;
        // The index names the slot after the newest entry; adding size before the mask makes index
        // 0 wrap to the last slot.
        uint16_t last = s.trace.entries[(s.trace.index + TraceHistory::size - 1) & (TraceHistory::size - 1)];
        cpu.opcode = static_cast<uint16_t>(cpu.program[last & (programWords - 1)] & 0x3FFF);
        s.totalCycles += run.runCycles;
        // The stopwatch gains only the cycles since its base: with runCycles 50 and stopwatchBase
        // 20 it grows by 30, while the total grows by 50.
        s.stopwatchCycles += run.runCycles - run.stopwatchBase;
    }
}

void restoreMachine(Simulator& sim, const HistorySnapshot& s) {
    // These two flags stay as they are now, whatever the snapshot held.
    const bool translate = sim.cpu.translate, quietWindowOff = sim.cpu.quietWindowOff;
    sim.cpu = s.cpu;
    sim.cpu.translate = translate;
    sim.cpu.quietWindowOff = quietWindowOff;
    // The pin log's ring is the machine's, and its watch masks those of the moment between runs.
    sim.cpu.pinLog = sim.pinLogRing.get();
    sim.cpu.pinLogSize = sim.pinLogRing ? Machine::pinLogLength : 0;
    sim.cpu.pinLogCount = 0;
    updatePortWatch(sim);
    sim.traceHistory = s.trace;
    sim.busPulledLow = s.busPulledLow;
    devicesRestore(sim, *s.devices);
    RunControl& run = sim.run;
    run.totalCycles = s.totalCycles;
    run.stopwatchCycles = s.stopwatchCycles;
    run.totalMicros = s.totalMicros;
    run.stopwatchMicros = s.stopwatchMicros;
    // The totals already include the snapshot's cycles, so a leftover count would be added twice
    // wherever total and run cycles are summed.
    run.runCycles = 0;
    run.stopReason = StopReason::None;
    run.stopFlag = false;
}

const char* historyStart(const History& h) {
    if (h.olderDropped) return "the oldest moment kept";
    return h.begunBy ? h.begunBy : "the start of the program";
}

Present::Present(Simulator& sim) : state(new (std::nothrow) HistorySnapshot), runCycles(sim.run.runCycles) {
    if (state) state->devices.reset(new (std::nothrow) DeviceStates);
    // Either allocation failing leaves state null; callers test it before going on, because
    // putBack dereferences it.
    if (state && !state->devices) state.reset();
    if (state) captureMachine(sim, *state, false);
}

Present::~Present() = default;

void Present::putBack(Simulator& sim) const {
    restoreMachine(sim, *state);
    // restoreMachine zeroed this count, so it is put back last.
    sim.run.runCycles = runCycles;
}

// Snapshots after i belong to a future that may now run differently, so they go, and with them the
// pass count from i to its old successor. i must index an existing snapshot.
void standAfter(Simulator& sim, size_t i) {
    History& h = sim.history;
    while (h.snapshots.size() > i + 1) {
        h.spare = std::move(h.snapshots.back());
        h.snapshots.pop_back();
    }
    h.snapshots[i]->passesKnown = false;
    h.nextSnapshotAt = h.snapshots[i]->totalCycles + h.interval;
    RunControl& run = sim.run;
    // Must come before keepHistoryTip, which adds runCycles to the total: a leftover count would
    // make syncHistory see a change and drop the history.
    run.runCycles = 0;
    run.stopReason = StopReason::None;
    run.abandonedPc = 0xFFFF;
    keepHistoryTip(sim);
    devicesTimeJumped(sim);
}

bool hitReason(StopReason r) {
    switch (r) {
    case StopReason::Memory:
    case StopReason::Register:
    case StopReason::RegisterReadValue:
    case StopReason::RegisterWriteValue:
    case StopReason::StackOverflow:
    case StopReason::StackUnderflow:
    case StopReason::WatchdogExpired: return true;
    default: return false;
    }
}

// Meaningful only for reasons hitReason accepts, since every other reason gives true here too.
bool leavesInstruction(StopReason r) { return r != StopReason::RegisterReadValue && r != StopReason::WatchdogExpired; }

void replayRunStarts(Simulator& sim) {
    watchRegisterBreakpoints(sim);
    devicesRunPreparing(sim);
    processPinChanges(sim, PinChangeCause::Other);
    devicesRunStarts(sim);
    scheduleHistoryStep(sim);
    sim.clock.tickHookInstalled = false;
}

void replayRunEnds(Simulator& sim) {
    devicesRunEnds(sim);
    devicesRunEnded(sim);
}

void replayRunEvents(Simulator& sim) {
    History& h = sim.history;
    if (h.inputDue) {
        h.inputDue = false;
        takeLoggedInputs(sim);
    }
    // Looks strictly past the present cycle, so the inputs just taken are not scheduled again.
    scheduleHistoryStep(sim);
    PlatformEvent batch[32];
    // Live events are discarded: a key typed now was not part of the run being repeated and would
    // change its course.
    while (sim.platform.events.drain(batch, 32) > 0) {
    }
    if (sim.platform.events.takeStop()) {
        sim.history.replayStopped = true;
        sim.run.stopReason = StopReason::Keypress;
    }
}

ReplayScope::ReplayScope(Simulator& s) : sim(s) {
    RunControl& run = sim.run;
    tempBreakCount = run.tempBreakCount;
    tempBreaks = run.tempBreaks;
    regBreaksInForce = run.regBreaksInForce;
    decidingBreaks = run.decidingBreaks;
    cycleLimit = run.cycleLimit;
    timeLimit = run.timeLimit;
    timeLeft = run.timeLeft;
    profiling = sim.profile.on;
    sim.profile.on = false;
    run.timeLimit = run.timeLeft = 0;
    run.decidingBreaks = false;
    breakpointsInForce(false);
    sim.history.replaying = true;
    sim.history.replayStopped = false;
    sim.deviceListeners.muted = true;
    shownScreen = sim.userScreen;
    // Copied before the additions are quieted below, so that the destructor brings back the log
    // points and ignore counts.
    sticky = sim.breakpoints;
    registers = sim.regBreakpoints;
    // In a replay a breakpoint's additions decide without counting or printing: a log point is
    // a condition that never holds.
    auto quiet = [](BreakAdditions& a) {
        a.ignoreCount = 0;
        if (!a.hasLog) return;
        a.hasLog = false;
        a.hasCondition = true;
        std::snprintf(a.condition, sizeof a.condition, "0");
        a.conditionValue = 1;
    };
    for (BreakAdditions& a : sim.breakpoints.additions) quiet(a);
    for (BreakAdditions& a : sim.regBreakpoints.additions) quiet(a);
}

// replayStopped is left set, because the commands read it after the scope has closed to choose
// their message.
ReplayScope::~ReplayScope() {
    RunControl& run = sim.run;
    run.tempBreakCount = tempBreakCount;
    run.tempBreaks = tempBreaks;
    run.regBreaksInForce = regBreaksInForce;
    run.decidingBreaks = decidingBreaks;
    run.cycleLimit = cycleLimit;
    run.timeLimit = timeLimit;
    run.timeLeft = timeLeft;
    sim.profile.on = profiling;
    sim.history.replaying = false;
    sim.deviceListeners.muted = false;
    sim.userScreen = shownScreen;
    sim.breakpoints = sticky;
    sim.regBreakpoints = registers;
}

void ReplayScope::breakpointsInForce(bool on) {
    RunControl& run = sim.run;
    // Emptied on every call, so switching on twice does not append the sticky breakpoints twice.
    run.tempBreakCount = 0;
    run.regBreaksInForce = 0;
    run.decidingBreaks = false;
    if (!on) return;
    appendStickyBreakpoints(sim);
    run.regBreaksInForce = sim.regBreakpoints.on ? sim.regBreakpoints.count : 0;
}

bool ReplayScope::stopped() const { return sim.history.replayStopped; }

uint64_t replayRun(Simulator& sim, uint64_t cycles) {
    RunControl& run = sim.run;
    const uint16_t before = sim.traceHistory.index;
    run.cycleLimit = cycles;
    run.stopReason = StopReason::None;
    sim.cpu.run(sim);
    // The masked difference survives a wrap: from size - 2 to 3 gives 5. It is true only for runs
    // of fewer than size instructions; lastHitBefore asks for longer ones and ignores the result.
    return (sim.traceHistory.index - before) & (TraceHistory::size - 1);
}

// Adds to passes, so the caller sets it to zero first.
bool replayToCycle(Simulator& sim, uint64_t until, uint64_t& passes) {
    RunControl& run = sim.run;
    while (run.totalCycles < until) {
        passes += replayRun(sim, std::min(countedRunCycles, until - run.totalCycles));
        // A run that makes no cycle would repeat forever.
        if (run.runCycles == 0 || sim.history.replayStopped) return false;
    }
    // The last instruction can end past until; the moment was then not met exactly and the replay
    // counts as failed.
    return run.totalCycles == until;
}

bool replayPasses(Simulator& sim, uint64_t n) {
    // A run of c cycles makes at most c instructions, so none overshoots.
    while (n != 0) {
        // With n = 5, a five-cycle run holding two two-cycle instructions and a single one makes
        // 3, and the next run is limited to 2.
        uint64_t made = replayRun(sim, std::min(countedRunCycles, n));
        // made > n would wrap the unsigned n below zero.
        if (made == 0 || made > n || sim.history.replayStopped) return false;
        n -= made;
    }
    return true;
}

}  // namespace kestrel

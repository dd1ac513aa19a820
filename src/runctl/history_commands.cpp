// back, reverse and history: the machine put back to an earlier moment of the run history, and
// the history's switch and limit.
#include <memory>
#include <new>

#include "runctl/history.h"
#include "runctl/history_replay.h"
#include "runctl/run_control.h"
#include "runctl/state_report.h"
#include "screen/windows.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// The instructions from snapshot i to the next moment kept: the next snapshot, or now (the total
// cycle count now) for the newest. The machine is left where it got to.
bool intervalPasses(Simulator& sim, size_t i, uint64_t now, uint64_t& passes) {
    History& h = sim.history;
    HistorySnapshot& s = *h.snapshots[i];
    const bool newest = i + 1 == h.snapshots.size();
    passes = 0;
    if (!newest && s.passesKnown) {
        passes = s.passesToNext;
        return true;
    }
    restoreMachine(sim, s);
    if (!replayToCycle(sim, newest ? now : h.snapshots[i + 1]->totalCycles, passes)) return false;
    if (!newest) {
        s.passesToNext = passes;
        s.passesKnown = true;
    }
    return true;
}

void showMoment(Simulator& sim) {
    reanchorWindows(sim);
    refreshWindows(sim);
    if (!sim.screen.windowsShown) showState(sim, true);
}

bool historyUsable(Simulator& sim) {
    if (!sim.history.on) {
        sim.console.print("History is off\n");
        return false;
    }
    syncHistory(sim);
    return true;
}

struct Hit {
    uint64_t at = 0;  // the total cycle count of the stop
    StopReason reason = StopReason::None;
};

// From the machine's state forward to the total cycle count end with the breakpoints in force,
// stepping off each one as continue does: the last stop before end, if any. A stop that leaves the
// processor before an instruction belongs to the interval that instruction starts; one after its
// instruction (a read value, the watchdog) to the interval of that instruction, so that it counts
// at the end of an interval that is not the present.
bool lastHitBefore(Simulator& sim, ReplayScope& scope, uint64_t end, bool endIsNow, Hit& last) {
    RunControl& run = sim.run;
    bool found = false;
    while (run.totalCycles < end && !scope.stopped()) {
        scope.breakpointsInForce(true);
        const uint64_t before = run.totalCycles;
        // A cycle past the end, so that a stop in the pass that ends there is not taken for the
        // cycle limit's; what lies beyond was searched before.
        replayRun(sim, end - run.totalCycles + 1);
        const StopReason reason = run.stopReason;
        if (!hitReason(reason)) {
            if (run.totalCycles == before || run.totalCycles >= end) break;
            continue;
        }
        if (run.totalCycles < end || (!endIsNow && !leavesInstruction(reason) && run.totalCycles == end)) {
            last = Hit{run.totalCycles, reason};
            found = true;
        }
        if (leavesInstruction(reason)) {
            scope.breakpointsInForce(false);
            replayRun(sim, 1);
            if (run.runCycles == 0) break;  // a check that holds the processor where it is
        }
    }
    return found;
}

}  // namespace

// back [N]: the machine as it was N instructions ago (one pass a cycle while asleep).
void cmdBack(Simulator& sim, int) {
    uint32_t n = 1;
    if (!parseOptionalCount(sim, n)) return;
    if (!historyUsable(sim)) return;
    History& h = sim.history;
    Present present(sim);
    if (!present.state) {
        sim.console.print("Not enough memory to go back\n");
        return;
    }
    const uint64_t now = sim.run.totalCycles;
    uint64_t need = n, reach = 0;
    bool found = false, failed = false;
    size_t i = h.snapshots.size();
    {
        ReplayScope scope(sim);
        while (i > 0 && !found && !failed) {
            --i;
            uint64_t passes = 0;
            if (!intervalPasses(sim, i, now, passes)) {
                failed = true;
            } else if (passes >= need) {
                restoreMachine(sim, *h.snapshots[i]);
                failed = !replayPasses(sim, passes - need);
                found = !failed;
            } else {
                need -= passes;
                reach += passes;
            }
        }
        failed = failed || scope.stopped();
    }
    if (!found || failed) {
        present.putBack(sim);
        if (h.replayStopped) sim.console.print("Back stopped\n");
        else if (failed) sim.console.print("The run could not be repeated: back is not possible\n");
        else
            sim.console.printf("Cannot go back past %s: the history holds %llX instructions\n", historyStart(h),
                               static_cast<unsigned long long>(reach));
        return;
    }
    standAfter(sim, i);
    showMoment(sim);
}

// reverse: back to the last moment a breakpoint or a check would have stopped a forward run.
void cmdReverse(Simulator& sim, int) {
    if (!historyUsable(sim)) return;
    History& h = sim.history;
    if (h.snapshots.empty()) {
        sim.console.printf("Cannot go back past %s\n", historyStart(h));
        return;
    }
    Present present(sim);
    if (!present.state) {
        sim.console.print("Not enough memory to go back\n");
        return;
    }
    const uint64_t now = sim.run.totalCycles;
    Hit last;
    bool found = false, failed = false;
    size_t i = h.snapshots.size();
    {
        ReplayScope scope(sim);
        while (i > 0 && !found && !scope.stopped()) {
            --i;
            restoreMachine(sim, *h.snapshots[i]);
            const bool newest = i + 1 == h.snapshots.size();
            found = lastHitBefore(sim, scope, newest ? now : h.snapshots[i + 1]->totalCycles, newest, last);
        }
        if (found) {
            restoreMachine(sim, *h.snapshots[i]);
            scope.breakpointsInForce(false);
            uint64_t passes = 0;
            failed = !replayToCycle(sim, last.at, passes);
            if (!failed && leavesInstruction(last.reason)) {
                // Stopped by the breakpoint again, as the forward run was.
                scope.breakpointsInForce(true);
                replayRun(sim, 1);
            }
        } else {
            i = 0;
            restoreMachine(sim, *h.snapshots[0]);
        }
        failed = failed || scope.stopped();
    }
    if (failed) {
        present.putBack(sim);
        sim.console.print(h.replayStopped ? "Reverse stopped\n" : "The run could not be repeated: reverse is not possible\n");
        return;
    }
    standAfter(sim, i);
    if (found) {
        sim.console.printf("Breakpoint: %s (reverse)\n", stopReasonText(last.reason));
        if (last.reason == StopReason::Register || last.reason == StopReason::RegisterWriteValue) {
            sim.run.abandonedPc = static_cast<uint16_t>(sim.cpu.pc);
            sim.run.abandonedAtTotal = sim.run.totalCycles;
        }
    } else {
        sim.console.printf("Breakpoint: Oldest moment kept, %s (reverse)\n", historyStart(h));
    }
    showMoment(sim);
}

// history [ON | OFF | SIZE]: the switch, the memory limit in megabytes (decimal), and how far
// back the history reaches.
void cmdHistory(Simulator& sim, int) {
    History& h = sim.history;
    CommandLine& line = sim.line;
    skipBlanks(line);
    if (!line.atEnd()) {
        const bool was = h.on;
        parseOnOff(sim, h.on);
        skipBlanks(line);
        if (!line.atEnd()) {
            uint16_t megabytes = 0;
            if (!parseDecimalWord(sim, megabytes)) return;
            if (megabytes == 0) {
                parseError(sim, "number?");
                return;
            }
            h.limitMegabytes = megabytes;
        }
        if (h.on && !was) h.begunBy = "the start of the history";
        updateHistoryMasks(sim);
    }
    if (!h.on) {
        sim.console.print("History: OFF\n");
        return;
    }
    syncHistory(sim);
    const uint64_t reach = h.snapshots.empty() ? 0 : sim.run.totalCycles - h.snapshots.front()->totalCycles;
    char count[17], time[32];
    formatCountText(reach, count);
    formatSimTime(reach, sim.clockFrequency, time, sizeof time);
    sim.console.printf("History: ON, limit %llu MB, reaches back ic=%s (%s) to %s\n",
                       static_cast<unsigned long long>(h.limitMegabytes), count, time, historyStart(h));
}

}  // namespace kestrel

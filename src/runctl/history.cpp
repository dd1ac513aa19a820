#include "runctl/history.h"

#include <algorithm>
#include <new>

#include "periph/devices.h"
#include "periph/port_keys.h"
#include "periph/run_events.h"
#include "runctl/history_replay.h"
#include "runctl/run_session.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint64_t megabyte = 1u << 20;

// The chip's state as a run or a command sees it; the engine's bookkeeping (the quiet window, the
// PCL image's hold, the operand bank, the fetched word) and the reset fill's generator left out.
bool sameChip(const Cpu& a, const Cpu& b) {
    return a.regs == b.regs && a.w == b.w && a.pc == b.pc && a.program == b.program && a.eeprom == b.eeprom &&
           a.configWord == b.configWord && a.stack == b.stack && a.stackIndex == b.stackIndex &&
           a.stackDepth == b.stackDepth && a.stackMax == b.stackMax && a.sleeping == b.sleeping &&
           a.resetRequest == b.resetRequest && a.wdtCounter == b.wdtCounter && a.wdtPreload == b.wdtPreload &&
           a.wdtEnabled == b.wdtEnabled && a.prescalerCount == b.prescalerCount &&
           a.prescalerRatio == b.prescalerRatio && a.tmr0Inhibit == b.tmr0Inhibit && a.eeUnlock1 == b.eeUnlock1 &&
           a.eeUnlock2 == b.eeUnlock2 && a.eeWriteTimer == b.eeWriteTimer && a.rbChangeRef == b.rbChangeRef &&
           a.rb0Previous == b.rb0Previous && a.ra4Previous == b.ra4Previous && a.pinLevel == b.pinLevel &&
           a.pinInputs == b.pinInputs && a.stackCheck == b.stackCheck && a.watchdogCheck == b.watchdogCheck &&
           a.readUsesTris == b.readUsesTris && a.chipModel == b.chipModel && a.pinDriven == b.pinDriven &&
           a.chipHeld == b.chipHeld;
}

// A device that works in cycles (its bit timers, its slot of the timer queue) keeps counts
// relative to the run in progress, which only its run steps bring into the form a snapshot holds:
// while one works, the moments between runs are kept alone. The pin watchers keep nothing of the
// run's (the LCD counts its busy time in total cycles).
bool devicesAtWork(const Simulator& sim) { return (sim.cycleServices & ~cycleService::History) != 0; }

void dropSnapshots(History& h, size_t keep) {
    while (h.snapshots.size() > keep) {
        if (!h.spare) h.spare = std::move(h.snapshots.back());
        h.snapshots.pop_back();
    }
}

// The next snapshot's storage: the oldest one's once the limit is reached.
std::unique_ptr<HistorySnapshot> freeSnapshot(History& h) {
    std::unique_ptr<HistorySnapshot> s;
    if (!h.snapshots.empty() && h.snapshots.size() >= h.capacity()) {
        s = std::move(h.snapshots.front());
        h.snapshots.pop_front();
        h.olderDropped = true;
        // The inputs before the oldest snapshot are never taken again.
        const uint64_t oldest = h.snapshots.empty() ? 0 : h.snapshots.front()->totalCycles;
        size_t gone = 0;
        while (gone < h.inputs.size() && h.inputs[gone].cycle < oldest) ++gone;
        if (gone != 0) h.inputs.erase(h.inputs.begin(), h.inputs.begin() + static_cast<std::ptrdiff_t>(gone));
    } else if (h.spare) {
        s = std::move(h.spare);
    } else {
        s.reset(new (std::nothrow) HistorySnapshot);
    }
    return s;
}

void takeSnapshot(Simulator& sim, bool inRun) {
    History& h = sim.history;
    std::unique_ptr<HistorySnapshot> s = freeSnapshot(h);
    if (!s) return;
    if (!s->devices) s->devices.reset(new (std::nothrow) DeviceStates);
    if (!s->devices) return;
    captureMachine(sim, *s, inRun);
    h.snapshotBytes = sizeof(HistorySnapshot) + sizeof(DeviceStates) +
                      (s->devices->i2c.store ? sizeof(*s->devices->i2c.store) : 0);
    if (!h.snapshots.empty()) h.snapshots.back()->passesKnown = false;
    h.nextSnapshotAt = s->totalCycles + h.interval;
    h.snapshots.push_back(std::move(s));
}

uint64_t cyclesNow(const Simulator& sim) { return sim.run.totalCycles + sim.run.runCycles; }

// The first logged input after the total cycle count now.
const LoggedInput* nextInput(const History& h, uint64_t now) {
    for (const LoggedInput& in : h.inputs)
        if (in.cycle > now) return &in;
    return nullptr;
}

}  // namespace

// The run's cycle of the next logged input, in the history's slot of the timer queue. A snapshot
// needs no slot: the step looks for its cycle in the cycles the engine steps anyway (every end of a
// quiet window), so that the windows stay as they are without the history and the engine looks at
// the events where it would.
void scheduleHistoryStep(Simulator& sim) {
    const History& h = sim.history;
    const uint64_t now = cyclesNow(sim);
    if (const LoggedInput* in = nextInput(h, now)) sim.timers.set(timer::History, sim.run.runCycles + (in->cycle - now));
    else sim.timers.clear(timer::History);
}

// The logged inputs due now, taken as the run took them.
void takeLoggedInputs(Simulator& sim) {
    History& h = sim.history;
    const uint64_t now = cyclesNow(sim);
    for (const LoggedInput& in : h.inputs)
        if (in.cycle == now) deviceKeyEvent(sim, in.event);
}

size_t History::capacity() const {
    size_t n = static_cast<size_t>(limitMegabytes * megabyte / snapshotBytes);
    return n < 2 ? 2 : n;
}

void syncHistory(Simulator& sim) {
    History& h = sim.history;
    const char* endedBy = h.endPending;
    if (!endedBy && h.tipKept) {
        bool same = h.tipTotal == sim.run.totalCycles && h.tipFrequency == sim.clockFrequency &&
                    sameChip(*h.tip, sim.cpu);
        if (same) {
            DeviceStates now;
            devicesSave(sim, now);
            same = sameDeviceStates(now, *h.tipDevices);
        }
        if (!same) endedBy = "the change made at the prompt";
    }
    if (!endedBy) return;
    dropSnapshots(h, 0);
    h.inputs.clear();
    h.begunBy = endedBy;
    h.endPending = nullptr;
    h.olderDropped = false;
    h.tipKept = false;
}

void keepHistoryTip(Simulator& sim) {
    History& h = sim.history;
    if (!h.on) return;
    if (!h.tip) h.tip.reset(new (std::nothrow) Cpu);
    if (!h.tipDevices) h.tipDevices.reset(new (std::nothrow) DeviceStates);
    if (!h.tip || !h.tipDevices) return;
    *h.tip = sim.cpu;
    devicesSave(sim, *h.tipDevices);
    h.tipTotal = sim.run.totalCycles + sim.run.runCycles;
    h.tipFrequency = sim.clockFrequency;
    h.tipKept = true;
}

void historyRunStarting(Simulator& sim) {
    History& h = sim.history;
    if (h.replaying) {
        replayRunStarts(sim);
        return;
    }
    if (h.on) {
        syncHistory(sim);
        if (h.snapshots.empty() || sim.run.totalCycles - h.snapshots.back()->totalCycles >= h.interval)
            takeSnapshot(sim, false);
        scheduleHistoryStep(sim);
    } else {
        sim.timers.clear(timer::History);
    }
    beginRunSession(sim);
}

void historyRunEnding(Simulator& sim) {
    if (sim.history.replaying) {
        replayRunEnds(sim);
        return;
    }
    endRunSession(sim);
    keepHistoryTip(sim);
}

void historyDue(Simulator& sim) {
    History& h = sim.history;
    const uint64_t now = cyclesNow(sim);
    const bool slotDue = sim.run.runCycles >= sim.timers.due[timer::History];
    const bool snapshotDue = !h.replaying && h.on && !h.snapshots.empty() && now >= h.nextSnapshotAt;
    if (!slotDue && !snapshotDue) return;
    if (slotDue) {
        const LoggedInput* in = nextInput(h, now - 1);
        h.inputDue = in && in->cycle == now;
        if (!h.inputDue) scheduleHistoryStep(sim);
        else sim.timers.clear(timer::History);
    }
    h.snapshotWanted = h.snapshotWanted || snapshotDue;
    if (h.inputDue || h.snapshotWanted) sim.platform.events.wake();
}

void historyKeyTaken(Simulator& sim, const PlatformEvent& event) {
    History& h = sim.history;
    if (!h.on || h.replaying) return;
    const uint64_t now = cyclesNow(sim);
    auto at = h.inputs.end();
    while (at != h.inputs.begin() && (at - 1)->cycle > now) --at;
    h.inputs.insert(at, LoggedInput{now, event});
}

void historyRunEvents(Simulator& sim) {
    History& h = sim.history;
    if (h.replaying) {
        replayRunEvents(sim);
        return;
    }
    if (h.inputDue) {
        h.inputDue = false;
        takeLoggedInputs(sim);
    }
    if (h.snapshotWanted) {
        h.snapshotWanted = false;
        // While devices work the moments between runs are kept alone.
        if (h.on && !devicesAtWork(sim)) takeSnapshot(sim, true);
        else h.nextSnapshotAt = cyclesNow(sim) + h.interval;
    }
    if (h.on) scheduleHistoryStep(sim);
    handleRunEvents(sim);
}

void updateHistoryMasks(Simulator& sim) {
    History& h = sim.history;
    if (!h.on) {
        dropSnapshots(h, 0);
        h.inputs.clear();
        h.tipKept = false;
        h.olderDropped = false;
        sim.timers.clear(timer::History);
    } else {
        while (h.snapshots.size() > h.capacity()) {
            h.snapshots.pop_front();
            h.olderDropped = true;
        }
    }
    sim.setCycleService(cycleService::History, h.on);
}

}  // namespace kestrel

// The run history: whole-machine snapshots taken while the program runs, from which back and
// reverse reach an earlier moment exactly. The machine is deterministic, so a moment between two
// snapshots is reached by restoring the earlier one and running forward to it, with the
// breakpoints suspended and the output of the devices muted.
//
// Snapshots are taken between runs (at the start of a run, when the newest is an interval old)
// and during runs by a service (cycleService::History) whose step, in the cycles the engine steps
// (every end of a quiet window among them), asks for one at the end of the instruction in
// progress: the engine then calls the run events, where it is taken.
// Whatever changes the machine outside a run ends the history: a load, a reset and any change
// made at the prompt (noticed when the chip no longer holds what the last run left).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/run_state.h"
#include "periph/device_states.h"
#include "shell/platform.h"

namespace kestrel {

struct Simulator;

// The machine at one moment between two instructions, in the form it has between runs.
struct HistorySnapshot {
    Cpu cpu;
    TraceHistory trace;
    std::array<uint8_t, 2> busPulledLow{};  // the bus lines a device pulls low
    std::unique_ptr<DeviceStates> devices;
    uint64_t totalCycles = 0;
    uint64_t stopwatchCycles = 0;
    uint64_t totalMicros = 0;
    uint64_t stopwatchMicros = 0;
    // Instructions (passes of the engine, one a cycle while asleep) from here to the next
    // snapshot; unknown until a back counted them.
    uint64_t passesToNext = 0;
    bool passesKnown = false;
};

// A key a run took (a hot key, a character for the soft UART), at the total cycle count it was
// taken at: a replay takes it there again.
struct LoggedInput {
    uint64_t cycle = 0;
    PlatformEvent event;
};

struct History {
    static constexpr uint64_t defaultLimitMegabytes = 64;
    // The cycles between two snapshots: a snapshot costs a few microseconds, so at the fastest
    // the engine runs this is well under a percent, and the default limit reaches back billions
    // of cycles.
    static constexpr uint64_t defaultInterval = 1u << 20;

    // Off on the headless platform of the tests; Kestrel switches it on in a terminal and in batch
    // mode.
    bool on = false;
    uint64_t limitMegabytes = defaultLimitMegabytes;
    uint64_t interval = defaultInterval;

    // Oldest first; the memory of dropped ones is used again.
    std::deque<std::unique_ptr<HistorySnapshot>> snapshots;
    std::unique_ptr<HistorySnapshot> spare;

    // What began the history that is kept ("the load", "the reset", ...), or null for the start
    // of the program; olderDropped: older snapshots were dropped for the memory limit.
    const char* begunBy = nullptr;
    bool olderDropped = false;
    // Set by what ends the history outside a run; the next look at the history takes it.
    const char* endPending = nullptr;

    // The chip as the last run left it, to notice a change made at the prompt.
    bool tipKept = false;
    uint64_t tipTotal = 0;
    uint32_t tipFrequency = 0;
    std::unique_ptr<Cpu> tip;
    std::unique_ptr<DeviceStates> tipDevices;
    // What one snapshot takes, the I2C EEPROM's contents included while one is set up.
    size_t snapshotBytes = sizeof(HistorySnapshot) + sizeof(DeviceStates);

    // The keys runs took, oldest first, for as far back as the snapshots reach; after back the later
    // ones are taken again as the program runs past their cycles.
    std::vector<LoggedInput> inputs;

    // The history's step asked for a snapshot at the end of the instruction in progress; a logged
    // input is due there.
    bool snapshotWanted = false;
    bool inputDue = false;
    // The total cycle count the next snapshot is due at during a run.
    uint64_t nextSnapshotAt = 0;
    // Back and reverse run forward from a snapshot: no snapshot is taken, the run session stays
    // out and the devices' output is muted.
    bool replaying = false;
    bool replayStopped = false;  // a stop was asked for during one

    // A load, a reset or another change outside a run ends the history.
    void endBy(const char* what) { endPending = what; }
    size_t capacity() const;
};

// The chip's hooks while the history is kept (shell/simulator.cpp gives them to the engine).
void historyRunStarting(Simulator& sim);
void historyRunEnding(Simulator& sim);
void historyRunEvents(Simulator& sim);
// A key a run takes (the run events, periph/run_events): logged with its cycle.
void historyKeyTaken(Simulator& sim, const PlatformEvent& event);
// The history's slot of the timer queue: the cycle of the next logged key in the run in progress.
void scheduleHistoryStep(Simulator& sim);
// The logged inputs of the total cycle count now, taken again.
void takeLoggedInputs(Simulator& sim);
// The history's step, in every cycle the engine steps while the history is on: at a snapshot's
// cycle or a logged input's, the work at the end of the instruction.
void historyDue(Simulator& sim);

// Before the history is used: what ended it outside a run (endBy, or a change of the chip since
// the last run) drops it.
void syncHistory(Simulator& sim);
// After a run, back or reverse: the chip as it stands now, to tell a change at the prompt.
void keepHistoryTip(Simulator& sim);

// The history after a change of its switch or limit: snapshots dropped to the limit, the timed
// service on or off.
void updateHistoryMasks(Simulator& sim);

}  // namespace kestrel

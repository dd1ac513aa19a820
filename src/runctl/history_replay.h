// Running forward again from a snapshot: the machine put back to one, and runs that reach a given
// cycle or a given number of instructions from there, with the breakpoints suspended, no run
// session (screens, host time, the platform's events) and the devices' output muted.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "cpu/run_state.h"
#include "runctl/breakpoints.h"
#include "screen/user_screen.h"

namespace kestrel {

struct Simulator;
struct History;
struct HistorySnapshot;

// The machine now into s; inRun: from the run events of a run in progress, whose cycles are added
// to the totals as the run's end would add them.
void captureMachine(const Simulator& sim, HistorySnapshot& s, bool inRun);
void restoreMachine(Simulator& sim, const HistorySnapshot& s);

// The moment the kept history begins, as "Cannot go back past ..." names it.
const char* historyStart(const History& h);

// The machine as it stands, to put back when the history cannot reach where a command asks;
// state is null when there was no memory for it.
struct Present {
    std::unique_ptr<HistorySnapshot> state;
    uint64_t runCycles = 0;

    explicit Present(Simulator& sim);
    ~Present();
    void putBack(Simulator& sim) const;
};

// The machine now stands at a moment after snapshot i: the later ones belong to what it has not
// run again yet.
void standAfter(Simulator& sim, size_t i);

// The stops a reverse search looks for: a breakpoint or a check that stopped a forward run.
bool hitReason(StopReason r);
// The stops that leave the processor before the instruction they stopped (not a read value's,
// not the watchdog's).
bool leavesInstruction(StopReason r);

// The run session's steps while replaying: the devices' run steps and the pin processing only.
void replayRunStarts(Simulator& sim);
void replayRunEnds(Simulator& sim);
// Events during a replay are dropped; a stop request ends the replay.
void replayRunEvents(Simulator& sim);

// Replay mode for its lifetime: every breakpoint suspended, the profile not counting, no time
// limit; what the run commands set is given back at the end.
class ReplayScope {
public:
    explicit ReplayScope(Simulator& sim);
    ~ReplayScope();
    ReplayScope(const ReplayScope&) = delete;
    ReplayScope& operator=(const ReplayScope&) = delete;
    // The breakpoints the user set, in force for the replay's runs as go puts them, each with its
    // condition; an ignore count passes over nothing, and a log text (a log point never stops a
    // run) prints nothing. The lists are given back at the end.
    void breakpointsInForce(bool on);
    bool stopped() const;  // a stop was asked for

private:
    Simulator& sim;
    uint16_t tempBreakCount;
    std::array<AddressRange, RunControl::maxTempBreaks> tempBreaks;
    uint16_t regBreaksInForce;
    bool decidingBreaks;
    uint64_t cycleLimit;
    uint32_t timeLimit, timeLeft;
    bool profiling;
    UserScreen shownScreen;  // what the program showed stays
    StickyBreakpoints sticky;
    RegBreakpoints registers;
};

// From the machine's state, runs to the total cycle count until (a moment between two of its
// instructions) and adds the instructions run to passes. False when it stopped short.
bool replayToCycle(Simulator& sim, uint64_t until, uint64_t& passes);
// Runs n instructions from the machine's state. False when it stopped short.
bool replayPasses(Simulator& sim, uint64_t n);
// One run of at most cycles cycles with what is in force; the instructions it ran.
uint64_t replayRun(Simulator& sim, uint64_t cycles);

}  // namespace kestrel

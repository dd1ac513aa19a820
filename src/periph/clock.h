// The clock: the throttle that slows the engine down towards the chip's real speed, and the host
// tick during runs. The frequency itself is the chip's (Machine.clockFrequency).
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

// Ticks between two drawings of the watched registers during a run.
constexpr uint16_t watchRefreshTicks = 18;

// Real-time mode: runs are paced so that simulated time follows the host clock. At every pacing
// point (a millisecond of simulated time apart) the engine sleeps off its lead over the host; a host
// too slow to keep up is run at full speed and the run's state report says so.
struct RealTime {
    bool on = false;
    // The run in progress, from its first cycle on: where the pacing counts from, and where the
    // run's own measure counts from (the pacing point moves on after a stall the run cannot make up).
    bool started = false;
    uint64_t paceMicros = 0, paceCycles = 0;
    uint64_t firstMicros = 0, firstCycles = 0;
    uint32_t stepCycles = 0;  // cycles between two pacing points
    // The last run: simulated time over host time in per mille, when it was long enough to say;
    // below 990 the host could not keep up.
    uint32_t speedPerMille = 0;
    bool measured = false;
};

struct Clock {
    uint16_t throttleDelay = 0;  // busy-wait count per instruction cycle
    RealTime realTime;
    // The run's tick hook: installed when the run has a time limit or registers are watched.
    bool tickHookInstalled = false;
    uint16_t watchRefresh = 0;  // ticks until the watched registers are drawn again
    // The start-up option --max-run-seconds: host seconds after which any run command stops with
    // RunTimeLimit, however many runs it makes; 0 = no limit.
    uint32_t maxRunSeconds = 0;
};

// True when the run command in progress has used up --max-run-seconds.
bool runCommandOutOfTime(Simulator& sim);

// Sets the clock frequency (already checked: 32 000 to 20 000 000 Hz) and what follows it: the
// watchdog preload and the soft UART's bit periods. The data EEPROM's write time and the simulated
// time read the frequency when they need it.
void setClockFrequency(Simulator& sim, uint32_t hz);
// After any change of Clock.throttleDelay or RealTime.on: the engine steps the throttle while it is
// non-zero and the pacing while real-time mode is on.
void updateClockMasks(Simulator& sim);
// Every instruction cycle while the throttle is on: counts a copy of Clock.throttleDelay down in
// an empty loop.
void throttleWait(Simulator& sim);
// In the cycles its slot of Machine.timers names while real-time mode is on: sleeps while simulated time
// is ahead of the host clock.
void realTimeStep(Simulator& sim);
// Around every run: the pacing starts at the run's first cycle; the end measures the run.
void realTimeRunStarts(Simulator& sim);
void realTimeRunEnds(Simulator& sim);
// After the time lines of a paced run the host could not keep up with: the line that says so, else
// an empty text (out: 96 bytes).
void realTimeNote(const Simulator& sim, char* out);

}  // namespace kestrel

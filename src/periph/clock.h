// The clock: the throttle that slows the engine down towards the chip's real speed, and the host
// tick during runs. The frequency itself is the chip's (Machine.clockFrequency).
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

// Ticks between two drawings of the watched registers during a run.
constexpr uint16_t watchRefreshTicks = 18;

struct Clock {
    uint16_t throttleDelay = 0;  // busy-wait count per instruction cycle
    // The run's tick hook: installed when the run has a time limit or registers are watched.
    bool tickHookInstalled = false;
    uint16_t watchRefresh = 0;  // ticks until the watched registers are drawn again
    // The start-up option --max-run-seconds: host seconds after which any run stops with
    // RunTimeLimit; 0 = no limit.
    uint32_t maxRunSeconds = 0;
};

// Sets the clock frequency (already checked: 32 000 to 20 000 000 Hz) and what follows it: the
// watchdog preload and the soft UART's bit periods. The data EEPROM's write time and the simulated
// time read the frequency when they need it.
void setClockFrequency(Simulator& sim, uint32_t hz);
// After any change of Clock.throttleDelay: the engine steps the throttle while it is non-zero.
void updateClockMasks(Simulator& sim);
// Every instruction cycle while the throttle is on: counts a copy of Clock.throttleDelay down in
// an empty loop.
void throttleWait(Simulator& sim);

}  // namespace kestrel

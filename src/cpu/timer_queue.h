// The cycles at which the devices outside the chip have work to do, one slot a device: the engine's
// quiet window runs up to the cycle before the earliest of them, so that a device that works only
// in the cycles it names costs nothing in the others.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel {

namespace timer {
// The slots. A device's slot is due only while its cycle-service bit is set; a device clears its
// slot whenever it clears that bit.
enum Slot : uint8_t {
    Stimulus,      // the next stimulus event
    SoftUart,      // the next bit sampled or driven by either side
    Oscilloscope,  // the next periodic sample
    RealTime,      // the pacing's next look at the host clock
    History,       // the run history's next snapshot
    SlotCount,
};
}  // namespace timer

struct TimerQueue {
    static constexpr uint64_t never = ~0ULL;

    // The runCycles value each slot is due at (never: nothing due).
    std::array<uint64_t, timer::SlotCount> due{never, never, never, never, never};
    // The earliest of them.
    uint64_t next = never;

    void set(timer::Slot slot, uint64_t cycle) {
        due[slot] = cycle;
        uint64_t earliest = due[0];
        for (int s = 1; s < timer::SlotCount; ++s) earliest = due[s] < earliest ? due[s] : earliest;
        next = earliest;
    }
    void clear(timer::Slot slot) { set(slot, never); }
};

}  // namespace kestrel

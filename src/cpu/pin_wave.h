// A stimulus's events applied by the engine itself where nothing could see them one by one: the
// pins it drives are followed by no pin watcher, no per-cycle step but the RA4 timer clock looks at
// them, and no instruction of the program reads their port directly (a read through INDF is the
// per-instruction engine's, which brings the wave up to date first). The quiet window then does not
// end at each event: the events since its start are applied when the window is settled, each with
// the hold and sleep TMR0 had in its cycle, and the window ends before the RA4 edge that wraps TMR0.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel {

struct Machine;

// One data line of a stimulus file: the levels its pins take at an absolute stopwatch count.
struct StimulusEvent {
    uint32_t cycle = 0;
    std::array<std::array<uint16_t, 8>, 2> level{};  // by port and bit; only the header's pins are used
};

struct PinWave {
    static constexpr uint64_t never = ~0ULL;

    const StimulusEvent* events = nullptr;  // the stimulus's table, cycles strictly rising and below 2^31
    uint16_t count = 0;
    bool periodic = false;             // after its last event the table starts over with the stopwatch
    std::array<uint8_t, 2> pins{};     // the pins its events drive: RA0-RA4, RB1-RB3
    uint16_t index = 0;                // the next event
    uint64_t next = never;             // the runCycles value it applies at; never while no wave runs
    // Of a periodic table: the cycles of one pass through it (its last event's cycle). A level past
    // both input thresholds makes the input bit after an event the event's own, so that from the end
    // of one pass on every pass leaves the pins as the one before did: ra4Alike where the RA4 levels
    // are all such (ra4Changes, the RA4 input changes in a pass), passesAlike where every level is.
    uint32_t period = 0;
    bool ra4Alike = false;
    bool passesAlike = false;
    uint32_t ra4Changes = 0;
};

// Applies the wave's events due up to runCycles value through, in their order, as the stimulus
// applies them: the levels, the input bits, the RA4 timer clock (TMR0 held in an event's cycle by
// the hold it had at runCycles value holdFrom, less the cycles since, or while asleep) and, at a
// periodic table's last event, the stopwatch started again from that cycle.
void advancePinWave(Machine& m, uint64_t through, uint64_t holdFrom);

// Cycles from now, at most limit, that the quiet window may run before the RA4 edge of the wave that
// wraps TMR0 (limit while TMR0 does not count the wave's RA4 edges).
uint64_t pinWaveWrapWindow(const Machine& m, uint64_t limit);

}  // namespace kestrel

// The oscilloscope trace: the recent history of up to eight pins, one row each at the bottom of
// the user screen (so of the command window while the program runs), a column per sample: "-" for
// high, "_" for low, green for an input and red for an output. Samples are taken every interval
// cycles during runs, or (interval 0) whenever a traced pin changes its direction or level.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "cpu/cpu.h"
#include "cpu/device_masks.h"
#include "shell/platform.h"

namespace kestrel {

struct Simulator;

struct Oscilloscope {
    static constexpr int maxChannels = 8;
    // The trace stays inside the command window in every layout: 3 label cells and 76 samples.
    static constexpr int maxWidth = 77;

    bool on = false;        // configured; channels is 0 only inside a reset then
    bool onChange = false;  // samples on every pin change instead of by interval
    uint16_t channels = 0;  // pins traced; 0 while off
    uint16_t channelsInReset = 0;  // channels, put aside while a reset command changes the pins
    uint16_t width = maxWidth;  // ring length
    std::array<PinRef, maxChannels> pin{};
    std::array<std::array<Cell, maxWidth>, maxChannels> history{};
    uint16_t head = 0;  // where the next sample goes
    uint16_t tail = 0;  // the oldest sample shown
    uint32_t interval = 0;
    uint32_t countdown = 0;  // cycles until the next periodic sample, between runs
    std::array<uint8_t, maxChannels> lastDir{};
    std::array<uint8_t, maxChannels> lastLevel{};
    // Samples taken during a run are drawn on the next tick and at the run's end, not one by one.
    bool running = false;
    bool dirty = false;
    // The ports as the sampler saw them last (from the pin changes processed and the pin log), per
    // port: the latch, the input bits and TRIS.
    std::array<uint8_t, 2> latch{};
    std::array<uint8_t, 2> inputs{};
    std::array<uint8_t, 2> tris{};
    // During a run, the run's cycles of the next periodic sample (never without one).
    uint64_t nextDue = ~uint64_t{0};
    // For the rest of the run the periodic samples are taken in their cycles (its timer's slot),
    // not from the pin log.
    bool timed = false;
};

// After any change of on or onChange: the engine steps the sample timer while the trace samples by
// interval, and the change sampler watches the pins while it samples on change.
void updateScopeMasks(Simulator& sim);
// In the cycles its slot of Machine.timers names, while the run's samples are timed: the periodic
// sample. Otherwise its samples come from the pin log; its bit says all the same that it counts in
// the run's cycles (the next sample's), which only its run steps bring into the form kept between runs.
void scopeCycle(Simulator& sim);
// Its pin-change stage: the pins as they are now, and on change a sample on every change of a
// traced pin.
void scopePinChange(Simulator& sim, PinChangeCause cause);
// Its pin log step: the samples of the run's port writes on its pins and, by interval, those due
// up to upTo.
void scopeTakePinLog(Simulator& sim, std::span<const PinLogEntry> entries, uint64_t upTo);
// Around the reset command's pin changes, which draw no trace: before them the channels are put
// aside, after them they come back with the pins' state as the reset left it.
void scopeResetStarts(Simulator& sim);
void scopePinsReset(Simulator& sim);
// Notes the present direction and level of every channel without sampling.
void scopeTakePinState(Simulator& sim);
// The reset command: the history is emptied and the countdown starts again.
void scopeRestart(Simulator& sim);
// Around every run: the sample timer takes over from the countdown at its start and hands back at
// its end; samples taken in the run only mark the trace changed.
void scopeRunStarts(Simulator& sim);
void scopeRunEnds(Simulator& sim);

}  // namespace kestrel

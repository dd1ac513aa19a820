// The stimulus player: a file of pin levels at given stopwatch cycle counts, loaded by the
// stimulus command and applied by the run engine.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "cpu/pin_wave.h"

namespace kestrel {

struct Simulator;

struct StimulusTable {
    static constexpr int maxEvents = 128;

    std::array<StimulusEvent, maxEvents> events{};  // cycles strictly rising
    uint16_t count = 0;  // events loaded; 0 = stimulus off
    bool periodic = false;
    std::array<uint8_t, 4> usedPins{};  // a bit per pin named in the header, by port
    uint16_t cursor = 0;                // the next event not yet applied
    // Every event's cycle is below 2^31 and the last one's above 0: a periodic restart applies
    // the first event when its cycle is 0 and goes on from the next, with no search.
    bool plainRestart = false;
    bool waving = false;  // this run's events are the engine's wave (Machine.pinWave)
    // The runCycles value at which the event at the cursor applies is the stimulus slot of
    // Machine.timers, where the engine's quiet window sees it.
};

// After any change of the table's count: the engine steps the stimulus while events are loaded.
void updateStimulusMasks(Simulator& sim);
// Reads a stimulus file into sim.stimulus, printing what is wrong with it. The table is emptied
// first; a failed load leaves it empty, a file of more than 128 events keeps the first 128.
void loadStimulus(Simulator& sim, std::FILE* file);

// Once before the first instruction of every run: applies the events due at the stopwatch time
// and positions the cursor after them. Events before that time are passed over, never applied.
void syncStimulus(Simulator& sim);
// Before a run: the same, while a stimulus is loaded.
void stimulusRunPreparing(Simulator& sim);
// Every instruction cycle while a stimulus is loaded, after runCycles has advanced: when the event
// at the cursor is due its levels go to the pins, each pin processed; after its last event a
// periodic file starts over with the stopwatch.
void stimulusCycle(Simulator& sim);
// After every run: where the engine applied the events as a wave, the cursor is taken from it.
void stimulusRunEnds(Simulator& sim);

}  // namespace kestrel

// Waveform recording: every implemented pin (RA0-RA4, MCLR, RB0-RB7) as the chip sees it (the
// output latch of an output, the input bit of an input) and the direction of each port pin, at
// every change, in Value Change Dump format, stamped with the simulated time from the cycle count
// and the clock frequency. The recorder watches the pins through the pin-change stages, so it
// costs nothing while it is off; while it records, a change is a few bytes in a buffer, written
// when the buffer fills and when a run ends.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "cpu/device_masks.h"
#include "platform/signal_flush.h"

namespace kestrel {

struct Simulator;

// The digits of a time stamp above its last eight, kept for the stamps that follow: text holds
// length digits, most significant first in a little-endian word, of the time base / 10^8.
struct StampDigits {
    uint64_t base = uint64_t{1} << 63;  // a multiple of 10^8 ns; at first far from any stamp
    uint64_t text = 0;
    uint8_t length = 0;
};

struct VcdRecorder {
    static constexpr size_t bufferSize = 1 << 16;

    std::string name;  // the file recorded to; empty while off
    SignalFlushFile file;
    std::array<char, bufferSize> buffer{};
    bool writeFailed = false;  // reported, and the recording ended, where the run ends

    // What was recorded last, per port: the pins as the chip sees them and their directions
    // (1 = input, as in TRIS).
    std::array<uint8_t, 2> seen{};
    std::array<uint8_t, 2> directions{};
    uint64_t lastTime = 0;  // ns of the last time stamp written
    StampDigits stampHigh;

    // Simulated time: timeBase ns at cycle count cycleBase, at the clock frequency. A frequency
    // change or a reset of the counters moves the base, so time never goes back.
    uint64_t timeBase = 0;
    uint64_t cycleBase = 0;
    uint32_t cycleHz = 0;     // the frequency nsPerCycle is for
    uint32_t nsPerCycle = 0;  // 0 when a cycle is no whole number of ns
    bool inRun = false;  // the cycle count includes the run's own cycles
};

// Starts recording to name (ending a recording in progress first); false after printing why the
// file cannot be had.
bool vcdStart(Simulator& sim, const char* name);
// Whether the file at name is a VCD recording, which a new recording replaces without asking: a
// regular file that begins (after white space) with a section keyword such as $date or $var.
bool isVcdRecording(const char* name);
// Ends the recording in progress with a last time stamp and closes the file.
void vcdStop(Simulator& sim);
// Its pin-change stage: records what changed.
void vcdWatch(Simulator& sim);
inline void vcdPinChange(Simulator& sim, PinChangeCause) { vcdWatch(sim); }
// Its pin log step: records the port writes of the run the log holds, at their cycles.
void vcdTakePinLog(Simulator& sim, std::span<const PinLogEntry> entries, uint64_t upTo);
// Around every run: the cycle count includes the run's cycles from its start; at its end the
// records are written to the file (and a failed write ends the recording).
void vcdRunStarts(Simulator& sim);
void vcdRunEnds(Simulator& sim);
// Before the clock frequency changes and before the cycle counters go back to 0 (a reset):
// the time so far becomes the new base.
void vcdClockChanging(Simulator& sim);
void vcdCountersClearing(Simulator& sim);
// After back or reverse: the recording goes on from the moment reached, with a comment that says
// so, its time from the last stamp on.
void vcdTimeJumped(Simulator& sim);
// After pins changed without the pin-change stages (a reset loading the pins' reset levels).
void vcdPinsChanged(Simulator& sim);

}  // namespace kestrel

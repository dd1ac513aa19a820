// The state report printed after runs: the total, delta and stopwatch lines, the registers and
// the next instruction.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel {

struct Simulator;

// One time line, "\n" included.
struct TimeLine {
    char text[160];
};

// A cycle count in upper-case hex: 8 digits while it fits in 32 bits, else 16 (out: 17 bytes).
void formatCountText(uint64_t count, char* out);
// The simulated time of count cycles at frequency Hz, as the time lines show it ("12.40us").
void formatSimTime(uint64_t count, uint32_t frequency, char* out, size_t cap);
// "total: ic=...", "delta: ic=..." and "stopw: ic=..." with the host and simulated time parts.
TimeLine totalLine(const Simulator& sim);
TimeLine deltaLine(const Simulator& sim);
TimeLine stopwatchLine(const Simulator& sim);

// The three time lines, showRegisters and the disassembly line of the program counter.
// Register breakpoints are taken out of force first.
void showState(Simulator& sim, bool limited);

}  // namespace kestrel

// The execution profile: what each program address executed while counting was on. The engine
// charges an instruction its own cycles, and the interrupt entry that follows it to the
// interrupted address apart; the cycles asleep belong to no address.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/cpu.h"

namespace kestrel {

struct ExecutionProfile {
    // Read once at the start of each run: the engine then runs its counting loop.
    bool on = false;
    std::array<uint64_t, programWords> executions{};
    std::array<uint64_t, programWords> cycles{};
    std::array<uint64_t, programWords> interruptCycles{};
    uint64_t sleepCycles = 0;

    void clear() {
        executions.fill(0);
        cycles.fill(0);
        interruptCycles.fill(0);
        sleepCycles = 0;
    }
};

// BTFSC, BTFSS, DECFSZ and INCFSZ: one cycle when they go on, two when they skip, so an address's
// skips are its cycles less its executions.
inline bool isSkipInstruction(uint16_t word) {
    uint16_t w = word & 0x3FFF;
    return (w & 0x3F00) == 0x0B00 || (w & 0x3F00) == 0x0F00 || (w & 0x3800) == 0x1800;
}

}  // namespace kestrel

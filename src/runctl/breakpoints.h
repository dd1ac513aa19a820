// Sticky address breakpoints and register breakpoints.
#pragma once

#include <array>
#include <cstdint>

#include "runctl/run_control.h"

namespace kestrel {

struct Simulator;

using BreakRange = AddressRange;

struct StickyBreakpoints {
    static constexpr int capacity = 10;
    bool on = false;
    uint16_t count = 0;
    std::array<BreakRange, capacity> ranges{};
};

// After a run's own temporary breakpoints: the sticky ones, while they are ON.
void appendStickyBreakpoints(Simulator& sim);

struct RegBreakpoint {
    uint16_t first = 0;
    uint16_t last = 0;
    uint8_t access = 3;  // bit 0 reads, bit 1 writes
    uint8_t valueTest = 0;
    uint8_t value = 0;
    uint8_t mask = 0xFF;
};

struct RegBreakpoints {
    static constexpr int capacity = 20;
    bool on = false;
    uint16_t count = 0;
    std::array<RegBreakpoint, capacity> entries{};
};

}  // namespace kestrel

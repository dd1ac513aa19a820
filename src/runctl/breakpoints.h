// Sticky address breakpoints and register breakpoints.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "runctl/run_control.h"

namespace kestrel {

struct Simulator;

using BreakRange = AddressRange;

// What an entry of either list may carry beyond its range: a condition (the entry stops only when
// the expression's low 16 bits equal conditionValue as the access or instruction is about to
// happen), a count of the stops still to be passed over, and a log text printed instead of
// stopping. An entry with none of them stops as it always has.
struct BreakAdditions {
    static constexpr size_t textSize = 128;
    bool hasCondition = false;
    bool hasLog = false;
    uint16_t conditionValue = 0;
    uint32_t ignoreCount = 0;
    char condition[textSize] = {};  // the expression as typed
    char logText[textSize] = {};    // the text between the quotes

    bool any() const { return hasCondition || hasLog || ignoreCount != 0; }
};

struct StickyBreakpoints {
    static constexpr int capacity = 10;
    bool on = false;
    uint16_t count = 0;
    std::array<BreakRange, capacity> ranges{};
    std::array<BreakAdditions, capacity> additions{};
    // Where the run command in progress put the ranges in its temporary table.
    uint16_t firstRunSlot = 0;
    // The entry (1-based) whose condition could not be evaluated in the last run; 0: none.
    uint16_t failedEntry = 0;
    bool divisionByZero = false;  // and whether a division by zero was why
};

// After a run's own temporary breakpoints: the sticky ones, while they are ON.
void appendStickyBreakpoints(Simulator& sim);

// Covers registers first to last inclusive. With valueTest set, an access hits only when the data
// ANDed with mask equals value.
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
    std::array<BreakAdditions, capacity> additions{};
    uint16_t failedEntry = 0;
    bool divisionByZero = false;
};

}  // namespace kestrel

// The execution profile: what each program address executed while counting was on. The engine
// charges an instruction its own cycles, and the interrupt entry that follows it to the
// interrupted address apart; the cycles asleep belong to no address.
//
// The instruction loop counts the instructions it runs itself one by one. The block interpreter
// and the translated pieces count only where the flow of control does not simply go on to the next
// address (flowCounts): +1 at an address entered otherwise (the first instruction they run, the
// target of a jump, call or return, the address a skip lands on, address 0 after 0x3FF), -1 at the
// address they stop before, and per skip instruction the skips taken. When the run ends those are
// folded into the counts per address (foldFlowCounts): going up the addresses, an address's
// executions are those that went on from the address before (all of a straight instruction's, a
// skip's that did not skip, none of a jump's) plus its own flow count.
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

    // The interpreter's and the pieces' counts of the run in progress: the flow count per address,
    // then (from programWords on) the skips taken per address. Zero outside runs.
    static constexpr int skipsTaken = programWords;
    std::array<int64_t, 2 * programWords> flowCounts{};
    bool flowCounted = false;  // the fast tiers counted in this run

    void clear() {
        executions.fill(0);
        cycles.fill(0);
        interruptCycles.fill(0);
        sleepCycles = 0;
        flowCounts.fill(0);
        flowCounted = false;
    }
};

// BTFSC, BTFSS, DECFSZ and INCFSZ: one cycle when they go on, two when they skip, so an address's
// skips are its cycles less its executions.
inline bool isSkipInstruction(uint16_t word) {
    uint16_t w = word & 0x3FFF;
    return (w & 0x3F00) == 0x0B00 || (w & 0x3F00) == 0x0F00 || (w & 0x3800) == 0x1800;
}

// GOTO, CALL, RETURN, RETLW and RETFIE, and an instruction that writes PCL: two cycles, and the
// next address never follows from them.
inline bool isJumpInstruction(uint16_t word) {
    uint16_t w = word & 0x3FFF;
    if ((w & 0x3000) == 0x2000 || (w & 0x3C00) == 0x3400 || w == 0x0008 || w == 0x0009) return true;
    if ((w & 0x7F) != 0x02) return false;  // PCL is file register 2
    bool byteOpToFile = (w & 0x3000) == 0 && (w & 0x0080) != 0 && (w & 0x0F00) != 0;
    bool bitWrite = (w & 0x3800) == 0x1000;  // BCF, BSF
    return byteOpToFile || bitWrite || (w & 0x3F80) == 0x0080;  // ..., MOVWF
}

// The fast tiers' flow counts folded into the counts per address (see above), and cleared.
inline void foldFlowCounts(ExecutionProfile& p, const std::array<uint16_t, programWords>& words) {
    int64_t carried = 0;
    for (int a = 0; a < programWords; ++a) {
        int64_t ran = carried + p.flowCounts[a];
        int64_t skips = p.flowCounts[ExecutionProfile::skipsTaken + a];
        bool jump = isJumpInstruction(words[a]);
        p.executions[a] += static_cast<uint64_t>(ran);
        p.cycles[a] += static_cast<uint64_t>(ran * (jump ? 2 : 1) + skips);
        carried = jump ? 0 : ran - skips;
    }
    p.flowCounts.fill(0);
    p.flowCounted = false;
}

}  // namespace kestrel

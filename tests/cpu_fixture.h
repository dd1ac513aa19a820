// A powered-on chip on the headless platform with words placed in program memory, run for a given
// number of instruction cycles.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/headless_platform.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel::test {

struct Chip {
    HeadlessPlatform platform;
    Simulator sim{platform};
    Cpu& cpu = sim.cpu;

    Chip() { resetInternal(sim); }

    // Places words from address on.
    void load(uint16_t address, std::initializer_list<uint16_t> words) {
        for (uint16_t word : words) cpu.program[address++ & 0x3FF] = word;
    }
    // Runs until a stop; limit 0 means no cycle limit.
    StopReason run(uint64_t cycleLimit) {
        sim.run.cycleLimit = cycleLimit == 0 ? ~0ULL : cycleLimit;
        cpu.run(sim);
        return sim.run.stopReason;
    }
    uint8_t& reg(uint8_t canonical) { return cpu.regs[canonical]; }
    bool intcon(uint8_t bit) const { return (cpu.regs[reg::INTCON] & bit) != 0; }
};

}  // namespace kestrel::test

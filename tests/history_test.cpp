// The run history: back and reverse against the same program run forward from the reset, one
// instruction at a time, in the whole machine state; the history's memory limit; and what back
// and reverse refuse.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "program_generator.h"
#include "session.h"

namespace kestrel {
namespace {

using namespace generated;

// Every part of the machine state a run leaves behind, by name, so that a difference names itself.
struct State {
    std::vector<std::pair<const char*, std::string>> parts;

    template <typename T>
    void add(const char* name, const T& value) {
        parts.emplace_back(name, std::string(reinterpret_cast<const char*>(&value), sizeof value));
    }
    std::string joined() const {
        std::string all;
        for (const auto& [name, bytes] : parts) all += bytes;
        return all;
    }
    // The names of the parts that differ from other's.
    std::string differences(const State& other) const {
        std::string out;
        for (size_t i = 0; i < parts.size() && i < other.parts.size(); ++i)
            if (parts[i].second != other.parts[i].second) out += std::string(parts[i].first) + ' ';
        return out;
    }
};

State stateOf(const Simulator& sim) {
    const Cpu& c = sim.cpu;
    State s;
    s.add("regs", c.regs);
    s.add("w", c.w);
    s.add("pc", c.pc);
    s.add("opcode", c.opcode);
    s.add("stack", c.stack);
    s.add("stackIndex", c.stackIndex);
    s.add("stackDepth", c.stackDepth);
    s.add("stackMax", c.stackMax);
    s.add("eeprom", c.eeprom);
    s.add("sleeping", c.sleeping);
    s.add("resetRequest", c.resetRequest);
    s.add("wdtCounter", c.wdtCounter);
    s.add("wdtEnabled", c.wdtEnabled);
    s.add("prescalerCount", c.prescalerCount);
    s.add("prescalerRatio", c.prescalerRatio);
    s.add("tmr0Inhibit", c.tmr0Inhibit);
    s.add("eeUnlock1", c.eeUnlock1);
    s.add("eeUnlock2", c.eeUnlock2);
    s.add("eeWriteTimer", c.eeWriteTimer);
    s.add("rbChangeRef", c.rbChangeRef);
    s.add("rb0Previous", c.rb0Previous);
    s.add("ra4Previous", c.ra4Previous);
    s.add("pinInputs", c.pinInputs);
    s.add("pinLevel", c.pinLevel);
    s.add("totalCycles", sim.run.totalCycles);
    s.add("stopwatchCycles", sim.run.stopwatchCycles);
    s.add("traceEntries", sim.traceHistory.entries);
    s.add("traceIndex", sim.traceHistory.index);
    return s;
}

// A generated program: structured firmware (interrupts, TMR0, EEPROM writes, SLEEP) or a random
// stream; with the watchdog on at a short period, so that it wakes and resets the chip now and then.
struct Program {
    std::vector<uint16_t> words;
    uint32_t preload = 0;
    bool watchdog = true;
};

Program generatedProgram(uint32_t seed) {
    Random r(seed);
    Program p;
    if (seed % 2 == 0) p.words = structuredProgram(r);
    while (p.words.size() < programWords) {
        if (r.chance(10)) emitSequence(r, p.words);
        else emitInstruction(r, p.words, seed % 3 == 0 ? 8 : 55);
    }
    p.words.resize(programWords);
    p.preload = r.pick<uint32_t>({0xFFFFF000u, 0xFFFFFC00u, 0xFFFF8000u});
    p.watchdog = seed % 5 != 0;
    return p;
}

void place(Simulator& sim, const Program& p, bool translate) {
    sim.cpu.translate = translate;
    std::copy(p.words.begin(), p.words.end(), sim.cpu.program.begin());
    sim.cpu.stackCheck = false;
    sim.cpu.watchdogCheck = false;
    sim.cpu.configWord = p.watchdog ? 0x3FFF : 0x3FFB;
    configChanged(sim);
    sim.cpu.wdtPreload = sim.cpu.wdtCounter = p.preload;
}

// The program stepped one instruction at a time from the reset: the state after each, as a hash,
// and the instruction count at each total cycle count reached.
struct Reference {
    test::Chip chip;
    std::vector<size_t> hashes;
    std::map<uint64_t, size_t> atCycle;

    Reference(const Program& p, bool translate, uint64_t cycles) {
        place(chip.sim, p, translate);
        record();
        while (chip.sim.run.totalCycles < cycles) {
            chip.run(1);
            record();
        }
    }
    void record() {
        atCycle[chip.sim.run.totalCycles] = hashes.size();
        hashes.push_back(std::hash<std::string>{}(stateOf(chip.sim).joined()));
    }
    // The state after n instructions, for a failure's message.
    static State stateAfter(const Program& p, bool translate, size_t n) {
        test::Chip c;
        place(c.sim, p, translate);
        for (size_t i = 0; i < n; ++i) c.run(1);
        return stateOf(c.sim);
    }
};

class HistoryExactness : public ::testing::TestWithParam<bool> {};

// Runs of many lengths (the history's step takes snapshots inside the long ones), then back by many
// counts, a run forward again and back once more: after each, the machine is where the reference
// was after as many instructions.
TEST_P(HistoryExactness, BackGivesTheStateOfAFreshRunToThere) {
    const bool translate = GetParam();
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Program program = generatedProgram(seed);
        test::Session s;
        resetInternal(s.sim);
        s.run("history on");
        s.sim.history.interval = 700;
        place(s.sim, program, translate);
        for (uint64_t length : {3000u, 1u, 2u, 1800u, 40u, 5u, 2500u}) {
            s.sim.run.cycleLimit = length;
            s.sim.cpu.run(s.sim);
        }
        const uint64_t end = s.sim.run.totalCycles;
        Reference ref(program, translate, end + 1000);
        ASSERT_EQ(ref.atCycle.count(end), 1u);
        size_t at = ref.atCycle[end];
        auto expectAt = [&](size_t n, const std::string& what) {
            ASSERT_EQ(std::hash<std::string>{}(stateOf(s.sim).joined()), ref.hashes[n])
                << what << ": differs in " << stateOf(s.sim).differences(Reference::stateAfter(program, translate, n));
        };
        char command[32];
        for (size_t k : {0x1u, 0x1u, 0x2u, 0x3u, 0x7u, 0x40u, 0x333u, 0x1200u}) {
            if (k > at) break;
            std::snprintf(command, sizeof command, "back %zX", k);
            s.run(command);
            at -= k;
            expectAt(at, command);
        }
        s.sim.run.cycleLimit = 900;
        s.sim.cpu.run(s.sim);
        ASSERT_EQ(ref.atCycle.count(s.sim.run.totalCycles), 1u);
        at = ref.atCycle[s.sim.run.totalCycles];
        expectAt(at, "the run after back");
        s.run("back 10");
        expectAt(at - 0x10, "back after the run");
        // All the way to the reset, and not one further.
        const size_t left = at - 0x10;
        std::snprintf(command, sizeof command, "back %zX", left);
        s.run(command);
        expectAt(0, "back to the reset");
        EXPECT_EQ(s.run("back"), "Cannot go back past the reset: the history holds 0 instructions\n");
        expectAt(0, "refused back");
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, HistoryExactness, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Translated" : "Interpreter";
                         });

}  // namespace
}  // namespace kestrel

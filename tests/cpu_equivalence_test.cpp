// The engine's fast paths against the plain per-cycle engine: generated programs run once through
// Cpu::run as it is (the interpreter alone, or with translated blocks) and once with every cycle
// through the per-cycle steps (Cpu.quietWindowOff), and the whole machine state must agree after
// every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "program_generator.h"
#include "periph/stimulus.h"

namespace kestrel {
namespace {

using namespace generated;

// The two machines: one as the engine runs it, one with the quiet window kept closed.
struct Pair {
    test::Chip fast;
    test::Chip plain;

    explicit Pair(bool translate) {
        fast.cpu.translate = translate;
        plain.cpu.quietWindowOff = true;
    }

    template <typename F>
    void both(F f) {
        f(fast);
        f(plain);
    }
};

// A watcher of the pins, as a device is: it logs what every pin change shows it and, now and then,
// starts a service that logs the next few cycles, as a device does that starts timing on a change.
constexpr uint32_t testDevice = 1u << 20;
struct TestDevice {
    std::string log;
    int cyclesLeft = 0;
    void add(const Machine& m, char what) {
        if (log.size() > 4000) log.erase(0, 2000);
        const Cpu& cpu = m.cpu;
        log += what + std::to_string(m.run.runCycles) + ' ' + std::to_string(cpu.pc) + ' ' + std::to_string(cpu.w) +
               ' ' + std::to_string(cpu.regs[reg::STATUS]) + ' ' + std::to_string(cpu.regs[reg::PORTA]) + ' ' +
               std::to_string(cpu.regs[reg::PORTB]) + ';';
    }
};
std::map<const Machine*, TestDevice>& testDevices() {
    static std::map<const Machine*, TestDevice> devices;
    return devices;
}
void testDevicePins(Machine& m, PinChangeCause cause) {
    TestDevice& d = testDevices()[&m];
    d.add(m, static_cast<char>('a' + static_cast<int>(cause)));
    if (d.cyclesLeft == 0 && (m.run.runCycles + m.cpu.regs[reg::PORTB]) % 3 == 0) {
        d.cyclesLeft = 1 + static_cast<int>(m.run.runCycles % 5);
        m.setCycleService(testDevice, true);
    }
}
void testDeviceCycle(Machine& m) {
    TestDevice& d = testDevices()[&m];
    d.add(m, '+');
    if (--d.cyclesLeft == 0) m.setCycleService(testDevice, false);
}

// Every field of the machine state that a run can change, as text, so a difference names itself.
std::string describe(const test::Chip& c, bool withProfile) {
    const Cpu& cpu = c.cpu;
    const RunControl& run = c.sim.run;
    std::ostringstream s;
    s << "regs";
    for (int i = 0; i < 256; ++i) s << ' ' << int(cpu.regs[i]);
    s << "\nw " << int(cpu.w) << " pc " << cpu.pc << " opcode " << cpu.opcode << " insnCycles " << cpu.insnCycles
      << "\nstack";
    for (uint16_t v : cpu.stack) s << ' ' << v;
    s << " index " << cpu.stackIndex << " depth " << cpu.stackDepth << " max " << cpu.stackMax << "\neeprom";
    for (uint8_t v : cpu.eeprom) s << ' ' << int(v);
    s << "\nsleeping " << cpu.sleeping << " resetRequest " << cpu.resetRequest << " wdtCounter " << cpu.wdtCounter
      << " wdtEnabled " << cpu.wdtEnabled << " prescaler " << cpu.prescalerCount << '/' << cpu.prescalerRatio
      << " tmr0Inhibit " << cpu.tmr0Inhibit << " irqPending " << cpu.irqPending << " irqTaken " << cpu.irqTaken
      << "\neeUnlock " << cpu.eeUnlock1 << ' ' << cpu.eeUnlock2 << " eeWriteTimer " << cpu.eeWriteTimer
      << " rbChangeRef " << int(cpu.rbChangeRef) << " rb0Previous " << int(cpu.rb0Previous) << " ra4Previous "
      << int(cpu.ra4Previous) << " pinInputs " << int(cpu.pinInputs[0]) << ' ' << int(cpu.pinInputs[1])
      << " bankOffset " << cpu.bankOffset << "\nstopReason " << int(run.stopReason) << " stopFlag " << run.stopFlag
      << " runCycles " << run.runCycles << " totalCycles " << run.totalCycles << " stopwatch " << run.stopwatchCycles
      << "\ntrace " << c.sim.traceHistory.index;
    for (uint16_t v : c.sim.traceHistory.entries) s << ' ' << v;
    s << "\ndevice " << testDevices()[&c.sim].log;
    if (withProfile) {
        const ExecutionProfile& p = c.sim.profile;
        s << "\nprofile";
        for (int a = 0; a < programWords; ++a)
            if (p.executions[a] != 0 || p.interruptCycles[a] != 0)
                s << ' ' << a << ':' << p.executions[a] << '/' << p.cycles[a] << '/' << p.interruptCycles[a];
        s << " asleep " << p.sleepCycles;
    }
    return s.str();
}

// The differing lines of two descriptions, for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string l1, l2;
    std::string out;
    while (std::getline(x, l1) && std::getline(y, l2))
        if (l1 != l2) out += "fast:  " + l1.substr(0, 400) + "\nplain: " + l2.substr(0, 400) + "\n";
    return out;
}

// Pin events between runs: RB0 edges, RB7-RB4 changes, the RA4 timer clock, now and then MCLR.
void pinEvents(Random& r, Pair& p) {
    int n = static_cast<int>(r.below(4));
    for (int i = 0; i < n; ++i) {
        uint8_t port = 1, pin = 0;
        switch (r.below(4)) {
        case 0: pin = 0; break;
        case 1: pin = static_cast<uint8_t>(4 + r.below(4)); break;
        case 2: port = 0; pin = 4; break;
        default: port = 0; pin = static_cast<uint8_t>(r.chance(10) ? 7 : r.below(4)); break;
        }
        PinAction action = r.pick<PinAction>({PinAction::Toggle, PinAction::SetHigh, PinAction::SetLow});
        if (port == 0 && pin == 7) action = r.chance(50) ? PinAction::SetLow : PinAction::SetHigh;
        p.both([&](test::Chip& c) { pinEvent(c.sim, port, pin, action); });
    }
    // MCLR back high, so that one low pin makes one reset.
    if (r.chance(50)) p.both([](test::Chip& c) { pinEvent(c.sim, 0, 7, PinAction::SetHigh); });
}

// Breakpoints for some runs: address ranges (now and then the whole table), register reads and
// writes with and without value tests, on plain and special registers and their mirrors.
void breakpoints(Random& r, Pair& p) {
    int ranges = r.chance(15) ? static_cast<int>(1 + r.below(r.chance(20) ? RunControl::maxTempBreaks : 3)) : 0;
    std::array<AddressRange, RunControl::maxTempBreaks> table{};
    for (int i = 0; i < ranges; ++i) {
        table[i].from = static_cast<uint16_t>(r.below(1024));
        table[i].to = static_cast<uint16_t>(std::min<uint32_t>(table[i].from + r.below(4), 0x3FF));
    }
    int registers = r.chance(20) ? static_cast<int>(1 + r.below(4)) : 0;
    std::array<RegBreakpoint, RegBreakpoints::capacity> list{};
    for (int i = 0; i < registers; ++i) {
        RegBreakpoint& b = list[i];
        b.first = fileOperand(r) | (r.chance(30) ? 0x80 : 0);
        b.last = static_cast<uint16_t>(std::min<uint32_t>(b.first + r.below(3), 0xFF));
        b.access = static_cast<uint8_t>(1 + r.below(3));
        b.valueTest = r.chance(50);
        b.value = static_cast<uint8_t>(r.below(4));
        b.mask = 0x03;
    }
    p.both([&](test::Chip& c) {
        c.sim.run.tempBreakCount = static_cast<uint16_t>(ranges);
        c.sim.run.tempBreaks = table;
        c.sim.regBreakpoints.entries = list;
        c.sim.regBreakpoints.count = static_cast<uint16_t>(registers);
        c.sim.run.regBreaksInForce = static_cast<uint16_t>(registers);
    });
}

// Run lengths: the short ones that end inside a block or an instruction, the lengths of whole
// quiet windows and beyond, and any length in between.
uint64_t runLength(Random& r) {
    if (r.chance(25)) return 1 + r.below(20000);
    return 1 + r.pick<uint32_t>({1, 2, 3, 7, 40, 300, 1500, 8000});
}

// The tier under test: the interpreter alone, or with translated blocks where the host has them.
class CpuEquivalence : public ::testing::TestWithParam<bool> {};

TEST_P(CpuEquivalence, FastPathsMatchThePerCycleEngine) {
    constexpr int programs = 160;
    for (uint32_t seed = 1; seed <= programs; ++seed) {
        Random r(seed);
        Pair p(GetParam());
        std::vector<uint16_t> words;
        // A third of the programs are structured firmware; of the random ones, every other is calm:
        // few special registers, so the quiet window lasts long.
        bool calm = seed % 2 == 1;
        if (seed % 3 == 2) words = structuredProgram(r);
        while (words.size() < programWords) {
            if (r.chance(calm ? 3 : 20))
                emitSequence(r, words);
            else
                emitInstruction(r, words, calm ? 8 : 55);
        }
        words.resize(programWords);
        // Most programs without the stack check, so that calls and returns run on past the eighth level.
        bool stackCheck = seed % 4 == 0;
        bool watchdog = seed % 3 != 0;
        uint32_t preload = 0xFFFF0000u | r.pick<uint16_t>({0xFF00, 0xF000, 0xFFF0, 0});
        // Some programs profiled on both machines, whose counts must then agree, and some on the
        // fast one alone, which must run as the plain one does all the same.
        bool profiled = seed % 4 == 1, fastProfiled = profiled || seed % 4 == 3;
        p.fast.sim.profile.on = fastProfiled;
        p.plain.sim.profile.on = profiled;
        p.both([&](test::Chip& c) {
            for (int a = 0; a < programWords; ++a) c.cpu.program[a] = words[a];
            c.cpu.stackCheck = stackCheck;
            c.cpu.watchdogCheck = seed % 2 == 0;
            c.cpu.configWord = watchdog ? 0x3FFF : 0x3FFB;
            configChanged(c.sim);
            c.cpu.readUsesTris = seed % 5 != 0;
            // Some programs with the chip model on: every port access then takes the register behaviours.
            if (seed % 7 == 3) setChipModel(c.sim, true);
            c.cpu.wdtPreload = preload;
            c.cpu.wdtCounter = preload;
            // Some with a device watching the pins.
            if (seed % 5 == 2) {
                c.sim.hooks.pinChangeStages = testDevicePins;
                c.sim.hooks.cycleServices = testDeviceCycle;
                c.sim.setPinWatcher(testDevice, true);
            }
        });
        for (int segment = 0; segment < 12; ++segment) {
            pinEvents(r, p);
            breakpoints(r, p);
            uint64_t limit = runLength(r);
            p.both([&](test::Chip& c) { c.run(limit); });
            std::string fast = describe(p.fast, profiled), plain = describe(p.plain, profiled);
            ASSERT_EQ(fast == plain, true) << "seed " << seed << " run " << segment << " limit " << limit << "\n"
                                           << firstDifference(fast, plain);
            if (fastProfiled) {
                // Every cycle run is on some account.
                const ExecutionProfile& pr = p.fast.sim.profile;
                uint64_t sum = pr.sleepCycles;
                for (int a = 0; a < programWords; ++a) sum += pr.cycles[a] + pr.interruptCycles[a];
                ASSERT_EQ(sum, p.fast.sim.run.totalCycles) << "seed " << seed << " run " << segment;
            }
        }
        p.both([](test::Chip& c) { testDevices().erase(&c.sim); });
    }
}

// A sleeping chip and what wakes it: the watchdog (through the prescaler or not, TMR0 on either
// clock), the end of a data EEPROM write with its interrupt, INT edges and RB changes from the
// pins between runs and from a stimulus during them (a device on the timer queue), and runs that
// end asleep by their cycle limit.
struct SleepProgram {
    const char* name;
    std::vector<std::pair<uint16_t, std::vector<uint16_t>>> words;  // address, words from there
};

std::vector<SleepProgram> sleepPrograms() {
    auto watchdog = [](const char* name, uint16_t option) {
        return SleepProgram{name,
                            {{0,
                              {0x1683, static_cast<uint16_t>(0x3000 | option), 0x0081, 0x1283,  // OPTION = option
                               0x0AA0, 0x0063, 0x2804}}}};  // loop: incf 20; sleep; goto loop
    };
    return {
        watchdog("watchdog without prescaler, TMR0 on the instruction clock", 0x00),
        watchdog("watchdog through the prescaler 1:1", 0x08),
        watchdog("watchdog through the prescaler 1:8", 0x0B),
        watchdog("watchdog through the prescaler 1:128, TMR0 on RA4", 0x2F),
        {"EEPROM write end, its interrupt entered",
         {{0, {0x2808}},
          {4, {0x1683, 0x1208, 0x1283, 0x0009}},  // bcf EECON1,EEIF; retfie
          {8,
           {0x1683, 0x1508, 0x3055, 0x0089, 0x30AA, 0x0089, 0x1488, 0x1283,  // unlock, set WR
            0x30C0, 0x008B, 0x0063, 0x0AA0, 0x2808}}}},  // GIE, EEIE; sleep; incf 20; again
        {"INT edge or RB change",
         {{0, {0x2808}},
          {8,
           {0x1683, 0x30FF, 0x0086, 0x1283,  // port B inputs
            0x0806, 0x3018, 0x008B, 0x0063, 0x0AA0, 0x280C}}}},  // movf PORTB,w; INTE, RBIE; sleep; incf 20
    };
}

TEST_P(CpuEquivalence, SleepAndEachWakeMatchThePerCycleEngine) {
    for (const SleepProgram& program : sleepPrograms()) {
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            Random r(seed);
            Pair p(GetParam());
            bool watchdog = seed % 4 != 0;
            uint32_t preload = r.pick<uint32_t>({0xFFFFF000u, 0xFFFFFF00u, 0xFFFF8000u, 0xFFFFFFF0u});
            p.both([&](test::Chip& c) {
                for (const auto& [at, words] : program.words)
                    std::copy(words.begin(), words.end(), c.cpu.program.begin() + at);
                c.cpu.configWord = watchdog ? 0x3FFF : 0x3FFB;
                configChanged(c.sim);
                c.cpu.wdtPreload = preload;
                c.cpu.wdtCounter = preload;
            });
            if (seed % 2 == 1) {
                std::string wave = std::string("periodic ") + (seed % 4 == 1 ? "RB0" : "RB5") + "\n0 1\n" +
                                   std::to_string(300 + r.below(6000)) + " 0\n" + std::to_string(1 + r.below(900)) +
                                   " 1\n";
                p.both([&](test::Chip& c) {
                    std::FILE* f = fmemopen(wave.data(), wave.size(), "rb");
                    loadStimulus(c.sim, f);
                    std::fclose(f);
                });
            }
            for (int segment = 0; segment < 16; ++segment) {
                pinEvents(r, p);
                if (segment % 4 == 3) breakpoints(r, p);
                uint64_t limit = r.chance(30) ? 1 + r.below(8) : 1 + r.below(40000);
                p.both([&](test::Chip& c) { c.run(limit); });
                std::string fast = describe(p.fast, false), plain = describe(p.plain, false);
                ASSERT_EQ(fast == plain, true) << program.name << " seed " << seed << " run " << segment << " limit "
                                               << limit << "\n"
                                               << firstDifference(fast, plain);
            }
            p.both([](test::Chip& c) { testDevices().erase(&c.sim); });
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, CpuEquivalence, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Translated" : "Interpreter";
                         });

}  // namespace
}  // namespace kestrel

// The run history: back and reverse against the same program run forward from the reset, one
// instruction at a time, in the whole machine state; the history's memory limit; and what back
// and reverse refuse.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cpu_fixture.h"
#include "program_generator.h"
#include "session.h"
#include "temp_dir.h"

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

// Runs the lines of text one by one; what they printed.
std::string runLines(test::Session& s, const std::string& text) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) out += s.run(line);
    return out;
}

// The stops a forward search makes from the reset up to the total cycle count end, as continue
// makes them: the total count and the state at each, with the first line of its report.
struct Stop {
    uint64_t total;
    std::string report;
    State state;
};

std::vector<Stop> forwardStops(const Program& p, bool translate, const std::string& breakpoints, uint64_t end) {
    test::Session f;
    resetInternal(f.sim);
    place(f.sim, p, translate);
    runLines(f, breakpoints);
    std::vector<Stop> stops;
    char command[48];
    while (f.sim.run.totalCycles < end) {
        std::snprintf(command, sizeof command, "continue ic=T%llX", static_cast<unsigned long long>(end));
        std::string out = f.run(command);
        if (f.sim.run.totalCycles < end) stops.push_back({f.sim.run.totalCycles, out.substr(0, out.find('\n')), stateOf(f.sim)});
    }
    return stops;
}

// Reverse lands where a forward search finds the last stop before the present, in the whole state,
// and once more on the one before; with none left, on the oldest moment kept.
TEST_P(HistoryExactness, ReverseLandsOnTheLastStopAForwardSearchFinds) {
    const bool translate = GetParam();
    for (uint32_t seed = 1; seed <= 8; ++seed) {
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
        // An address run a few hundred instructions ago, and registers the programs write and read.
        const TraceHistory& trace = s.sim.traceHistory;
        char address[40];
        std::snprintf(address, sizeof address, "breakpoints %X",
                      trace.entries[(trace.index - 300u) & (TraceHistory::size - 1)]);
        for (const std::string& breakpoints : {std::string(address), std::string("regbreakpoints W0C"),
                                              std::string("regbreakpoints W0D&03=01"), std::string("regbreakpoints R0E=00"),
                                               std::string("watchdog on"), address + std::string("\ncondition 1 [1f] 3"),
                                               address + std::string("\nlogpoint 1 \"hit\"")}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + breakpoints);
            const std::vector<Stop> stops = forwardStops(program, translate, breakpoints, end);
            test::Session a;
            resetInternal(a.sim);
            a.run("history on");
            a.sim.history.interval = 700;
            place(a.sim, program, translate);
            // The breakpoints are set before the run, which is no run command and stops at none of
            // them; the watchdog check stops it at every time-out.
            runLines(a, breakpoints);
            for (int i = 0; i < 1000 && a.sim.run.totalCycles < end; ++i) {
                a.sim.run.cycleLimit = end - a.sim.run.totalCycles;
                a.sim.cpu.run(a.sim);
            }
            ASSERT_EQ(a.sim.run.totalCycles, end);
            for (size_t back = 1; back <= 2; ++back) {
                std::string out = a.run("reverse");
                EXPECT_EQ(out.find("hit"), std::string::npos) << "a log point prints nothing in reverse";
                if (stops.size() < back) {
                    EXPECT_EQ(out.substr(0, out.find('\n')), "Breakpoint: Oldest moment kept, the reset (reverse)");
                    EXPECT_EQ(a.sim.run.totalCycles, 0u);
                    break;
                }
                const Stop& stop = stops[stops.size() - back];
                EXPECT_EQ(out.substr(0, out.find('\n')), stop.report + " (reverse)");
                ASSERT_EQ(a.sim.run.totalCycles, stop.total);
                ASSERT_EQ(stateOf(a.sim).joined(), stop.state.joined()) << stateOf(a.sim).differences(stop.state);
            }
        }
    }
}

// What ends the history, each named in the refusal of a back past it; the line that says how far
// back the history reaches.
TEST(History, BackPastWhatEndedTheHistoryIsRefused) {
    test::Session s;
    resetInternal(s.sim);
    EXPECT_EQ(s.run("back"), "History is off\n");
    EXPECT_EQ(s.run("history on"), "History: ON, limit 64 MB, reaches back ic=00000000 (0.00ns) to the reset\n");
    s.run("execute 40");  // one-cycle instructions
    EXPECT_EQ(s.run("history"), "History: ON, limit 64 MB, reaches back ic=00000040 (12.80us) to the reset\n");
    EXPECT_EQ(s.run("back 41"), "Cannot go back past the reset: the history holds 40 instructions\n");
    EXPECT_EQ(s.sim.run.totalCycles, 0x40u);
    s.run("back 8");
    EXPECT_EQ(s.sim.run.totalCycles, 0x38u);
    s.run("enter 0c 5");
    EXPECT_EQ(s.run("back"), "Cannot go back past the change made at the prompt: the history holds 0 instructions\n");
    s.run("execute 10");
    EXPECT_EQ(s.run("back 11"),
              "Cannot go back past the change made at the prompt: the history holds 10 instructions\n");
    s.run("reset");
    s.run("execute 3");
    EXPECT_EQ(s.run("back 4"), "Cannot go back past the reset: the history holds 3 instructions\n");
    s.run(std::string("load ") + KESTREL_SOURCE_DIR + "/examples/blink.hex");
    EXPECT_EQ(s.run("back"), "Cannot go back past the load: the history holds 0 instructions\n");
    EXPECT_EQ(s.run("reverse"), "Cannot go back past the load\n");
    EXPECT_EQ(s.run("history off"), "History: OFF\n");
    EXPECT_EQ(s.run("history 0"), "         number?\n");
}

// With the history off the engine sees no service of it: the bit is clear, as it is on the
// headless platform until the history is switched on.
TEST(History, OffLeavesTheEngineWithoutItsService) {
    test::Session s;
    EXPECT_EQ(s.sim.cycleServices, 0u);
    s.run("history on");
    EXPECT_EQ(s.sim.cycleServices, cycleService::History);
    s.run("history off");
    EXPECT_EQ(s.sim.cycleServices, 0u);
    EXPECT_EQ(s.sim.timers.due[timer::History], TimerQueue::never);
}

// Over a long run the snapshots stay within the limit, the oldest dropped first; back within what
// is kept still works, further is refused.
TEST(History, TheSnapshotsStayWithinTheMemoryLimit) {
    test::Session s;
    resetInternal(s.sim);
    s.run("history on 1");
    s.sim.history.interval = 100;
    s.run("execute 200000");
    const History& h = s.sim.history;
    EXPECT_LE(h.snapshots.size() * h.snapshotBytes, 1u << 20);
    EXPECT_GE(h.snapshots.size() * h.snapshotBytes, (1u << 20) - h.snapshotBytes);
    EXPECT_LT(0x200000u - h.snapshots.back()->totalCycles, 100u);  // one every interval
    const uint64_t kept = 0x200000 - h.snapshots.front()->totalCycles;
    char line[120];
    std::snprintf(line, sizeof line, "Cannot go back past the oldest moment kept: the history holds %llX instructions\n",
                  static_cast<unsigned long long>(kept));
    std::snprintf(line + 100, 20, "back %llX", static_cast<unsigned long long>(kept + 1));
    EXPECT_EQ(s.run(line + 100), line);
    s.run("back 1000");
    EXPECT_EQ(s.sim.run.totalCycles, 0x1FF000u);
}

// Each device attached to the firmware that drives it: after back by several counts, the device's
// listing, the registers and the EEPROM are what a fresh run to the same cycle shows; the trace an
// oscilloscope holds too.
struct DeviceCase {
    const char* name;
    const char* firmware;
    std::vector<std::string> setup;
    std::vector<std::string> listings;
    std::vector<std::string> runs;  // ending while the device is at work
};

std::vector<DeviceCase> deviceCases() {
    const std::string examples = std::string(KESTREL_SOURCE_DIR) + "/examples/";
    return {
        {"soft UART", "uart_hello.cod", {"frequency 4M", "softuart b1 9600 8n1"}, {"softuart"},
         {"execute 800", "execute 1", "execute 1200", "execute 2000"}},
        {"LCD", "lcd_4bit.cod", {"lcd 16x2 RS=A0 RW=A1 E=A2 D=B4,B5,B6,B7", "frequency 4M"}, {"lcd"},
         {"execute 4000", "execute 1", "execute 2000", "execute 1400"}},
        {"I2C EEPROM", "i2c_24lc16.cod", {"i2c 2416 b6 b7"}, {"i2c", "i2c dump"},
         {"execute 800", "execute 1", "execute 300", "execute 300"}},
        {"stimulus", "freq_counter.cod", {"stimulus " + examples + "square_250khz.stm"}, {},
         {"execute 800", "execute 1", "execute 1200", "execute 2000"}},
        {"oscilloscope", "blink.cod", {"oscope 40 b0 b1 a4"}, {}, {"execute 3000", "execute 1", "execute 7000", "execute 20000"}},
    };
}

std::string listings(test::Session& s, const DeviceCase& c) {
    std::string out = s.run("allr") + s.run("ee");
    out.erase(out.find("delta:"), out.find('\n', out.find("delta:")) + 1 - out.find("delta:"));  // the last run's
    for (const std::string& l : c.listings) out += s.run(l);
    const Oscilloscope& scope = s.sim.scope;
    for (int ch = 0; ch < scope.channels; ++ch)
        for (int i = 0; i < scope.width; ++i) out += static_cast<char>(scope.history[ch][i].ch);
    out += std::to_string(scope.head) + ' ' + std::to_string(scope.tail) + ' ' + std::to_string(scope.countdown);
    return out;
}

TEST(History, BackGivesEachDeviceTheStateOfAFreshRunToThere) {
    const std::string examples = std::string(KESTREL_SOURCE_DIR) + "/examples/";
    for (const DeviceCase& c : deviceCases()) {
        SCOPED_TRACE(c.name);
        test::Session s;
        s.run("load " + examples + c.firmware);
        for (const std::string& l : c.setup) s.run(l);
        s.run("history on");
        s.sim.history.interval = 500;
        for (const std::string& run : c.runs) s.run(run);
        for (const char* back : {"back", "back 5", "back 30", "back 300", "back 1000"}) {
            const std::string out = s.run(back);
            ASSERT_TRUE(out.rfind("total:", 0) == 0 || out.rfind("Cannot go back past the load", 0) == 0) << back << out;
            test::Session fresh;
            fresh.run("load " + examples + c.firmware);
            for (const std::string& l : c.setup) fresh.run(l);
            char to[40];
            std::snprintf(to, sizeof to, "execute T%llX", static_cast<unsigned long long>(s.sim.run.totalCycles));
            fresh.run(to);
            ASSERT_EQ(fresh.sim.run.totalCycles, s.sim.run.totalCycles) << back;
            EXPECT_EQ(listings(s, c), listings(fresh, c)) << back;
        }
    }
}

// A recording in progress goes on from the moment back reached: a comment says so, the pins'
// values there follow, and its time stamps never go back. The program's text already written stays,
// and the run after back writes it again from there.
TEST(History, WhatWasWrittenStaysAndARecordingGoesOnWithANote) {
    test::TempDir dir;
    const std::string examples = std::string(KESTREL_SOURCE_DIR) + "/examples/";
    test::Session s;
    s.run("load " + examples + "blink.cod");
    s.run("history on");
    s.run("vcd " + dir.name("pins.vcd"));
    s.run("execute 30000");
    s.run("back 10000");
    const uint64_t at = s.sim.run.totalCycles;
    s.run("execute 20000");
    s.run("vcd off");
    const std::string vcd = dir.read("pins.vcd");
    const std::string note = "$comment back to cycle " + std::to_string(at) + " $end\n";
    ASSERT_NE(vcd.find(note), std::string::npos) << vcd.substr(0, 2000);
    std::istringstream lines(vcd);
    std::string line;
    uint64_t last = 0;
    int stamps = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] != '#') continue;
        uint64_t t = std::stoull(line.substr(1));
        EXPECT_GE(t, last) << line;
        last = t;
        ++stamps;
    }
    EXPECT_GT(stamps, 4);
}

// The soft UART's text is shown once: back runs the program again without it, and the run after
// back shows what it sends from there.
TEST(History, TheProgramsTextIsShownOnceAndAgainOnlyByTheRunAfterBack) {
    test::Session s;
    s.run(std::string("load ") + KESTREL_SOURCE_DIR + "/examples/uart_hello.cod");
    s.run("frequency 4M");
    s.run("softuart b1 9600 8n1");
    s.run("history on");
    EXPECT_EQ(s.run("execute 8000").substr(0, 27), "Hello from the PIC16F84A!\r\n");
    const std::string back = s.run("back 2000");
    EXPECT_EQ(back.substr(0, 6), "total:");
    EXPECT_EQ(back.find("Hello"), std::string::npos);
    EXPECT_EQ(s.run("execute 800").substr(0, 3), "16\n");
}

// The --uart-in file is read again from where it was at the moment back reaches.
TEST(History, BackReadsTheUartInputFileAgainFromWhereItWas) {
    const std::string examples = std::string(KESTREL_SOURCE_DIR) + "/examples/";
    const DeviceCase c{"echo", "", {"frequency 4M", "softuart b1 9600 8n1 b0 9600 8n1"}, {"softuart"}, {}};
    auto start = [&](test::Session& s) {
        ASSERT_TRUE(openUartInput(s.sim, (examples + "tests/uart_echo.in").c_str()));
        s.run("load " + examples + "uart_echo.cod");
        for (const std::string& l : c.setup) s.run(l);
    };
    test::Session s;
    start(s);
    s.run("history on");
    s.sim.history.interval = 500;
    s.run("execute 6000");
    for (const char* back : {"back 800", "back 1000", "back 3"}) {
        ASSERT_EQ(s.run(back).substr(0, 6), "total:") << back;
        test::Session fresh;
        start(fresh);
        char to[40];
        std::snprintf(to, sizeof to, "execute T%llX", static_cast<unsigned long long>(s.sim.run.totalCycles));
        fresh.run(to);
        EXPECT_EQ(listings(s, c), listings(fresh, c)) << back;
    }
    s.run("execute 8000");
    test::Session fresh;
    start(fresh);
    char to[40];
    std::snprintf(to, sizeof to, "execute T%llX", static_cast<unsigned long long>(s.sim.run.totalCycles));
    fresh.run(to);
    EXPECT_EQ(listings(s, c), listings(fresh, c)) << "the run after back";
}

// What went to the --uart-out file stays as it was written: back adds nothing to it.
TEST(History, TheUartOutputFileKeepsWhatWasWritten) {
    test::TempDir dir;
    test::Session s;
    ASSERT_TRUE(openUartOutput(s.sim, dir.name("out.txt").c_str()));
    s.run(std::string("load ") + KESTREL_SOURCE_DIR + "/examples/uart_hello.cod");
    s.run("frequency 4M");
    s.run("softuart b1 9600 8n1");
    s.run("history on");
    s.run("execute 8000");
    EXPECT_EQ(dir.read("out.txt"), "Hello from the PIC16F84A!\r\n");
    EXPECT_EQ(s.run("back 2000").substr(0, 6), "total:");
    EXPECT_EQ(dir.read("out.txt"), "Hello from the PIC16F84A!\r\n");
    s.run("execute 800");
    EXPECT_EQ(dir.read("out.txt"), "Hello from the PIC16F84A!\r\n16");
    closeUartOutput(s.sim);
}

// Keys a run took (here characters for the soft UART's receive side) are logged with their cycle:
// back into the run that took them replays them, and a run forward again after going back before
// them takes them again where they came.
TEST(History, KeysTakenDuringARunAreTakenAgainByTheReplayAndTheRunForward) {
    const std::string firmware = std::string("load ") + KESTREL_SOURCE_DIR + "/examples/uart_echo.cod";
    const DeviceCase c{"echo", "", {"frequency 4M", "softuart b1 9600 8n1 b0 9600 8n1"}, {"softuart"}, {}};
    auto start = [&](test::Session& s) {
        s.run(firmware);
        for (const std::string& l : c.setup) s.run(l);
        s.run("execute 800");
        s.platform.queueKeyEvent(0x23, 'h', 0);
        s.platform.queueKeyEvent(0x17, 'i', 0);
    };
    auto freshTo = [&](uint64_t total) {
        auto fresh = std::make_unique<test::Session>();
        start(*fresh);
        char to[40];
        std::snprintf(to, sizeof to, "execute T%llX", static_cast<unsigned long long>(total));
        fresh->run(to);
        EXPECT_EQ(fresh->sim.run.totalCycles, total);
        return fresh;
    };
    test::Session s;
    s.run("history on");
    s.sim.history.interval = 500;
    start(s);
    s.run("execute 6000");
    ASSERT_EQ(s.sim.history.inputs.size(), 2u);
    ASSERT_EQ(s.run("back 2000").substr(0, 6), "total:");
    EXPECT_EQ(listings(s, c), listings(*freshTo(s.sim.run.totalCycles), c)) << "back into the run";
    for (int i = 0; i < 40 && s.sim.run.totalCycles >= 0x800; ++i) s.run("back 400");
    ASSERT_LT(s.sim.run.totalCycles, 0x800u);
    s.run("execute 2000");
    EXPECT_EQ(listings(s, c), listings(*freshTo(s.sim.run.totalCycles), c)) << "the run forward again";
    EXPECT_EQ(s.sim.history.inputs.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Tiers, HistoryExactness, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Translated" : "Interpreter";
                         });

}  // namespace
}  // namespace kestrel

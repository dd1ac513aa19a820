// What a sticky breakpoint with a condition costs the tight loop, through the command path: each
// iteration is one "execute 1312D00" with its stop report and state display. The condition never
// holds, so every run ends by its cycle limit; the breakpoints are set with the commands a user
// types. The cycles_per_second counter is the figure to compare.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_programs.h"
#include "platform/headless_platform.h"
#include "shell/commands.h"
#include "shell/simulator.h"
#include "shell/startup.h"

namespace kestrel {
namespace {

constexpr uint64_t cyclesPerRun = 20'000'000;

// The breakpoint set: none; a plain one at 0x300, never met; a never-true condition on one at
// 0x300; the same condition on one at 0x004, inside the loop (met once every ten cycles).
enum Setup { NoBreakpoint, PlainOutside, ConditionOutside, ConditionInside };

void runWithBreakpoint(benchmark::State& state) {
    HeadlessPlatform platform;
    Simulator sim{platform};
    sim.cpu.translate = state.range(0) != 0;
    resetInternal(sim);
    sim.cpu.configWord = 0x3FFB;  // watchdog off: the runs end only by their cycle limit
    configChanged(sim);
    uint16_t address = 0;
    for (uint16_t word : bench::tightAluLoop) sim.cpu.program[address++] = word;
    auto command = [&sim, &platform](const char* text) {
        sim.line.set(text);
        dispatchLine(sim);
        platform.clearTranscript();
    };
    switch (static_cast<Setup>(state.range(1))) {
    case NoBreakpoint: break;
    case PlainOutside: command("b 300"); break;
    case ConditionOutside:
        command("b 300");
        command("condition 1 [40]+1 0");
        break;
    case ConditionInside:
        command("b 4");
        command("condition 1 [40]+1 0");
        break;
    }
    char line[40];
    std::snprintf(line, sizeof line, "execute %llx", static_cast<unsigned long long>(cyclesPerRun));
    uint64_t cycles = 0;
    for (auto _ : state) {
        command(line);
        cycles += sim.run.runCycles;
    }
    if (sim.run.stopReason != StopReason::None || sim.cpu.pc > 8) state.SkipWithError("the loop did not run");
    state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

BENCHMARK(runWithBreakpoint)
    ->Name("TightAluLoopBreakpoint")
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"translate", "setup"})
    ->ArgsProduct({{1, 0}, {NoBreakpoint, PlainOutside, ConditionOutside, ConditionInside}});

}  // namespace
}  // namespace kestrel

// The run history's cost: the same programs with the history off and on, through the command path
// (loaded from bench/programs, then "execute" runs of 20 000 000 cycles as batch mode makes them),
// on the tight loop alone and with devices at work. The cycles_per_second counter is the figure to
// compare between history:0 and history:1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/headless_platform.h"
#include "shell/commands.h"
#include "shell/simulator.h"
#include "shell/startup.h"

namespace kestrel {
namespace {

void runWithHistory(benchmark::State& state, const char* program, const char* device = nullptr) {
    HeadlessPlatform platform;
    Simulator sim{platform};
    auto command = [&sim, &platform](const std::string& text) {
        sim.line.set(text.c_str());
        dispatchLine(sim);
        std::string printed = platform.transcript();
        platform.clearTranscript();
        return printed;
    };
    command("reset");
    std::string loaded = command(std::string("load " KESTREL_SOURCE_DIR "/bench/programs/") + program + ".hex");
    if (sim.cpu.program[0] == 0x3FFF) {
        state.SkipWithError(("the program did not load: " + loaded).c_str());
        return;
    }
    sim.cpu.configWord = 0x3FFB;  // watchdog off: the runs end only by their cycle limit
    configChanged(sim);
    if (device) command(device);
    command(state.range(0) != 0 ? "history on" : "history off");
    uint64_t cycles = 0;
    for (auto _ : state) {
        command("execute 1312D00");  // 20 000 000 cycles
        cycles += sim.run.runCycles;
    }
    state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.counters["snapshots"] = static_cast<double>(sim.history.snapshots.size());
}

void HistoryTightAluLoop(benchmark::State& state) { runWithHistory(state, "tight_alu_loop"); }
void HistoryTmr0Interrupts(benchmark::State& state) { runWithHistory(state, "tmr0_interrupts"); }
void HistoryPortIoSoftUart(benchmark::State& state) {
    runWithHistory(state, "port_io", "softuart b2 9600 8n1 b1 9600 8n1");
}
void HistoryLcdWriter(benchmark::State& state) {
    runWithHistory(state, "lcd_writer", "lcd 16x2 RS=A0 RW=A1 E=A2 D=B0,B1,B2,B3,B4,B5,B6,B7");
}

BENCHMARK(HistoryTightAluLoop)->Unit(benchmark::kMillisecond)->ArgName("history")->Arg(0)->Arg(1);
BENCHMARK(HistoryTmr0Interrupts)->Unit(benchmark::kMillisecond)->ArgName("history")->Arg(0)->Arg(1);
BENCHMARK(HistoryPortIoSoftUart)->Unit(benchmark::kMillisecond)->ArgName("history")->Arg(0)->Arg(1);
BENCHMARK(HistoryLcdWriter)->Unit(benchmark::kMillisecond)->ArgName("history")->Arg(0)->Arg(1);

}  // namespace
}  // namespace kestrel

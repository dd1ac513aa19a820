// Simulated instruction cycles per host second of a program that drives an HD44780 LCD without
// end, waiting on its busy flag before every character: without the module (lcd:0, the reads of the
// flag see 0 and it writes at full speed) and with it attached (lcd:1, every E edge runs the
// module and each character brings its box up to date). Run through the command path as batch
// mode runs it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "platform/headless_platform.h"
#include "shell/simulator.h"
#include "shell/startup.h"

namespace kestrel {
namespace {

void LcdWriter(benchmark::State& state) {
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
    std::string loaded = command("load " KESTREL_SOURCE_DIR "/bench/programs/lcd_writer.hex");
    if (sim.cpu.program[0] == 0x3FFF) {
        state.SkipWithError(("the program did not load: " + loaded).c_str());
        return;
    }
    if (state.range(0) != 0) command("lcd 16x2 RS=A0 RW=A1 E=A2 D=B0,B1,B2,B3,B4,B5,B6,B7");
    uint64_t cycles = 0;
    for (auto _ : state) {
        command("execute 1312D00");  // 20 000 000 cycles
        cycles += sim.run.runCycles;
    }
    state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

BENCHMARK(LcdWriter)->Unit(benchmark::kMillisecond)->ArgName("lcd")->Arg(0)->Arg(1);

}  // namespace
}  // namespace kestrel

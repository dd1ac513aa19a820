// How long short run commands take in batch mode, on the platform batch mode uses: trace 100,
// and a go to a breakpoint a few instructions ahead. A command must not wait for anything but its
// own printing. Standard output goes to /dev/null while they are measured.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_programs.h"

#include "platform/stdio_platform.h"
#include "shell/commands.h"
#include "shell/simulator.h"
#include "shell/startup.h"

namespace kestrel {
namespace {

// Standard output to /dev/null while it lives.
struct QuietStdout {
    int saved;
    QuietStdout() {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

void Trace100(benchmark::State& state) {
    StdioPlatform platform(false);
    Simulator sim(platform);
    resetInternal(sim);
    sim.cpu.program[0] = 0x2800;  // goto 0
    QuietStdout quiet;
    for (auto _ : state) {
        sim.line.set("trace 100");
        dispatchLine(sim);
    }
}

BENCHMARK(Trace100)->Unit(benchmark::kMillisecond);

// 2000 go lines, alternating between two addresses of the tight loop, so that each one runs a few
// instructions to a new temporary breakpoint. The counter p90_us is the 90th percentile of one
// line's time, from the line to its prompt; the iteration time is that of all 2000.
void GoAlternating(benchmark::State& state) {
    QuietStdout quiet;  // outlives the platform, which prints what is left when it ends
    StdioPlatform platform(false);
    Simulator sim(platform);
    sim.cpu.translate = state.range(0) != 0;
    resetInternal(sim);
    uint16_t address = 0;
    for (uint16_t word : bench::tightAluLoop) sim.cpu.program[address++] = word;
    std::vector<double> micros;
    micros.reserve(2000 * 64);
    for (auto _ : state) {
        for (int i = 0; i < 2000; ++i) {
            auto start = std::chrono::steady_clock::now();
            sim.line.set(i % 2 ? "g 0" : "g 5");
            dispatchLine(sim);
            std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            micros.push_back(took.count());
        }
    }
    if (sim.cpu.pc > 8 || sim.run.totalCycles == 0) state.SkipWithError("the go lines did not run");
    std::sort(micros.begin(), micros.end());
    state.counters["p90_us"] = micros[micros.size() * 9 / 10];
    state.counters["p50_us"] = micros[micros.size() / 2];
}

BENCHMARK(GoAlternating)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);

}  // namespace
}  // namespace kestrel

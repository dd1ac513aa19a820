// How long trace 100 takes in batch mode, on the platform batch mode uses: a step must not wait
// for anything but its own printing. Standard output goes to /dev/null while it is measured.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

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

}  // namespace
}  // namespace kestrel

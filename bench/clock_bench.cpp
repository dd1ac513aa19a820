// Real-time mode against the host's own clock: each iteration is one paced run of one second of
// simulated time on the tight loop, and its host time is the iteration's time. The counter
// error_percent is the worst deviation of an iteration from one second; cpu_percent is the host
// processor time the run took, which stays low because the pacing sleeps off its lead.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "periph/clock.h"
#include "platform/headless_platform.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {
namespace {

// The headless platform with the host's clock and sleep instead of its virtual ones.
class HostClockPlatform : public HeadlessPlatform {
public:
    uint64_t hostMicroseconds() override { return Platform::hostMicroseconds(); }
    void sleepMicroseconds(uint64_t micros) override { Platform::sleepMicroseconds(micros); }
};

double processSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RealTimeSecond(benchmark::State& state) {
    HostClockPlatform platform;
    Simulator sim{platform};
    resetInternal(sim);
    sim.cpu.configWord = 0x3FFB;  // watchdog off
    configChanged(sim);
    const uint16_t loop[] = {0x0A8C, 0x158D, 0x118D, 0x078E, 0x3A55, 0x0D8F, 0x180C, 0x0000, 0x2800};
    for (uint16_t a = 0; a < 9; ++a) sim.cpu.program[a] = loop[a];
    setClockFrequency(sim, static_cast<uint32_t>(state.range(0)));
    sim.clock.realTime.on = true;
    updateClockMasks(sim);
    double worst = 0, cpu = 0, host = 0;
    for (auto _ : state) {
        // The pacing counts from the run's first cycle: one second is that many cycles more.
        sim.run.cycleLimit = sim.clockFrequency / 4 + 1;
        double cpuBefore = processSeconds();
        auto start = std::chrono::steady_clock::now();
        sim.cpu.run(sim);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += processSeconds() - cpuBefore;
        host += seconds;
        worst = std::max(worst, std::fabs(seconds - 1.0) * 100);
        state.SetIterationTime(seconds);
    }
    state.counters["error_percent"] = worst;
    state.counters["cpu_percent"] = cpu / host * 100;
}

BENCHMARK(RealTimeSecond)
    ->Arg(20000000)
    ->Arg(4000000)
    ->Arg(32768)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel

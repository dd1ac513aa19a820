// The cost of recording the pins: the same port-toggling programs with the recording off and on
// (to a file in the temporary directory). cycles_per_second is the figure to compare.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "bench_programs.h"
#include "periph/vcd.h"
#include "platform/headless_platform.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {
namespace {

constexpr uint64_t cyclesPerRun = 20'000'000;

// RB0 toggled every 100 cycles: a square wave of 50 kHz at 20 MHz, the rate of a fast blink or a
// bit-banged line.
constexpr std::initializer_list<uint16_t> squareWave = {
    0x1683,  //        bsf    STATUS,RP0
    0x1006,  //        bcf    TRISB,0
    0x1283,  //        bcf    STATUS,RP0
    0x3001,  //        movlw  1
    0x0686,  // loop:  xorwf  PORTB,f
    0x3020,  //        movlw  0x20
    0x008C,  //        movwf  0x0C
    0x0B8C,  // wait:  decfsz 0x0C,f
    0x2807,  //        goto   wait
    0x3001,  //        movlw  1
    0x0000,  //        nop
    0x2804,  //        goto   loop
};


void runRecorded(benchmark::State& state, std::initializer_list<uint16_t> words) {
    HeadlessPlatform platform;
    Simulator sim{platform};
    resetInternal(sim);
    sim.cpu.configWord = 0x3FFB;  // watchdog off
    configChanged(sim);
    uint16_t address = 0;
    for (uint16_t word : words) sim.cpu.program[address++] = word;
    std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kestrel-bench-" +
                       std::to_string(getpid()) + ".vcd";
    bool recording = state.range(0) != 0;
    if (recording && !vcdStart(sim, file.c_str())) state.SkipWithError("cannot create the recording");
    uint64_t cycles = 0;
    for (auto _ : state) {
        sim.run.cycleLimit = cyclesPerRun;
        sim.cpu.run(sim);
        cycles += sim.run.runCycles;
    }
    state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    vcdStop(sim);
    ::unlink(file.c_str());
}

void SquareWaveRecorded(benchmark::State& state) { runRecorded(state, squareWave); }
void PortCounterRecorded(benchmark::State& state) { runRecorded(state, bench::portIo); }

BENCHMARK(SquareWaveRecorded)->ArgName("vcd")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PortCounterRecorded)->ArgName("vcd")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel

// What each device or switch costs the program it is attached to: the same program run with
// nothing attached and with one thing, set up by the command a user types. The programs are the
// tight ALU loop (no port access at all) and the port loop of bench_programs.h (port writes and
// reads in most of its instructions, as port-polling firmware does); the LCD writer and the
// bit-banged transmitter run with their own device and without it. cycles_per_second is the
// figure to compare, each case against its "none" of the same program.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "bench_programs.h"
#include "periph/stimulus.h"
#include "periph/vcd.h"
#include "platform/headless_platform.h"
#include "shell/commands.h"
#include "shell/simulator.h"
#include "shell/startup.h"

namespace kestrel {
namespace {

constexpr uint64_t cyclesPerRun = 20'000'000;

// What is attached: by the benchmark's second argument.
enum Attached {
    Nothing,
    ChipModel,         // chipmodel on
    StimulusEvery50,   // a periodic stimulus changing RB1 every 50 cycles
    ScopeInterval,     // oscope 40 B0 B7: a sample every 64 cycles
    ScopeOnChange,     // oscope 0 B0 B7: a sample at every change of a traced pin
    SoftUartIdle,      // softuart b2 9600 8n1: the start-bit test on every port write
    Recording,         // vcd to a file
};

struct Bench {
    HeadlessPlatform platform;
    Simulator sim{platform};
    std::string vcdFile;

    explicit Bench(std::initializer_list<uint16_t> words) {
        resetInternal(sim);
        sim.cpu.configWord = 0x3FFB;  // watchdog off: the runs end only by their cycle limit
        configChanged(sim);
        uint16_t address = 0;
        for (uint16_t word : words) sim.cpu.program[address++] = word;
    }
    ~Bench() {
        if (!vcdFile.empty()) {
            vcdStop(sim);
            ::unlink(vcdFile.c_str());
        }
    }

    void command(const std::string& text) {
        sim.line.set(text.c_str());
        dispatchLine(sim);
        platform.clearTranscript();
    }

    void attach(benchmark::State& state, int what) {
        switch (what) {
        case ChipModel: command("chipmodel on"); break;
        case StimulusEvery50: {
            std::string wave = "periodic RB1\n0 1\n50 0\n50 1\n";
            std::FILE* f = fmemopen(wave.data(), wave.size(), "rb");
            loadStimulus(sim, f);
            std::fclose(f);
            break;
        }
        case ScopeInterval: command("oscope 40 B0 B7"); break;
        case ScopeOnChange: command("oscope 0 B0 B7"); break;
        case SoftUartIdle: command("softuart b2 9600 8n1"); break;
        case Recording:
            vcdFile = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kestrel-device-bench-" +
                      std::to_string(getpid()) + ".vcd";
            if (!vcdStart(sim, vcdFile.c_str())) state.SkipWithError("cannot create the recording");
            break;
        default: break;
        }
    }

    void measure(benchmark::State& state) {
        sim.cpu.translate = state.range(0) != 0;
        uint64_t cycles = 0;
        for (auto _ : state) {
            sim.run.cycleLimit = cyclesPerRun;
            sim.cpu.run(sim);
            cycles += sim.run.runCycles;
        }
        state.counters["cycles_per_second"] =
            benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    }
};

// translate:1 or 0, then what is attached.
void TightLoopWith(benchmark::State& state) {
    Bench b(bench::tightAluLoop);
    b.attach(state, static_cast<int>(state.range(1)));
    b.measure(state);
}
void PortLoopWith(benchmark::State& state) {
    Bench b(bench::portIo);
    b.attach(state, static_cast<int>(state.range(1)));
    b.measure(state);
}

// The bit-banged transmitter of SoftUartOutput (run_engine_bench.cpp) sending "U" without a pause
// on RB1, 104 cycles a bit: without the soft UART (uart:0) and with it receiving every frame.
constexpr std::initializer_list<uint16_t> transmitter = {
    0x1486, 0x1683, 0x1086, 0x1283, 0x3055, 0x2007, 0x2804, 0x008D, 0x300A, 0x008E, 0x1003, 0x1C03, 0x1086,
    0x1803, 0x1486, 0x2015, 0x1403, 0x0C8D, 0x0B8E, 0x280B, 0x0008, 0x301E, 0x008F, 0x0B8F, 0x2817, 0x0008,
};
void TransmitterWith(benchmark::State& state) {
    Bench b(transmitter);
    if (state.range(1) != 0) b.command("softuart b1 48000 8n1");
    b.measure(state);
}

// The LCD writer of bench/programs (every character after waiting on the busy flag) without the
// module (lcd:0), with it (1), and with it while the pins are recorded (2).
void LcdWriterWith(benchmark::State& state) {
    Bench b({});
    b.command("load " KESTREL_SOURCE_DIR "/bench/programs/lcd_writer.hex");
    if (b.sim.cpu.program[0] == 0x3FFF) {
        state.SkipWithError("the program did not load");
        return;
    }
    if (state.range(1) != 0) b.command("lcd 16x2 RS=A0 RW=A1 E=A2 D=B0,B1,B2,B3,B4,B5,B6,B7");
    if (state.range(1) == 2) b.attach(state, Recording);
    b.measure(state);
}

void attachedCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"translate", "attached"});
    for (int t : {1, 0})
        for (int a : {Nothing, ChipModel, StimulusEvery50, ScopeInterval, ScopeOnChange, SoftUartIdle, Recording})
            b->Args({t, a});
}
void twoOrThree(benchmark::internal::Benchmark* b, const char* name, int last) {
    b->ArgNames({"translate", name});
    for (int t : {1, 0})
        for (int a = 0; a <= last; ++a) b->Args({t, a});
}

BENCHMARK(TightLoopWith)->Apply(attachedCases)->Unit(benchmark::kMillisecond);
BENCHMARK(PortLoopWith)->Apply(attachedCases)->Unit(benchmark::kMillisecond);
BENCHMARK(TransmitterWith)->Apply([](benchmark::internal::Benchmark* b) { twoOrThree(b, "uart", 1); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LcdWriterWith)->Apply([](benchmark::internal::Benchmark* b) { twoOrThree(b, "lcd", 2); })
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel

// Simulated instruction cycles per host second on four small programs, each run two ways: Cpu::run
// straight on words placed in program memory, and the whole command path (the program loaded from
// its HEX file in bench/programs, then an "execute" command with its stop report and state
// display, as batch mode runs it). Each runs with translated blocks and with the interpreter
// alone. The cycles_per_second counter is the figure to compare.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench_programs.h"
#include "periph/stimulus.h"
#include "platform/headless_platform.h"
#include "shell/commands.h"
#include "shell/simulator.h"
#include "shell/startup.h"

namespace kestrel {
namespace {

constexpr uint64_t cyclesPerRun = 20'000'000;

struct BenchMachine {
    HeadlessPlatform platform;
    Simulator sim{platform};

    // softuart: the arguments of a softuart command to run first, or none.
    explicit BenchMachine(const std::vector<uint16_t>& words, const char* softuart = nullptr) {
        resetInternal(sim);
        if (softuart) {
            sim.line.set(softuart);
            cmdSoftUart(sim, 0);
        }
        sim.cpu.configWord = 0x3FFB;  // watchdog off: the runs end only by their cycle limit
        configChanged(sim);
        uint16_t address = 0;
        for (uint16_t word : words) sim.cpu.program[address++] = word;
    }
};

// Every benchmark runs twice: with translated blocks (translate:1, the default) and with the
// interpreter alone (translate:0, as /notranslate runs).
bool translateBlocks(const benchmark::State& state) { return state.range(0) != 0; }

// Runs of cyclesPerRun cycles each, counted as simulated cycles per host second.
void measureRuns(benchmark::State& state, BenchMachine& m) {
    uint64_t cycles = 0;
    for (auto _ : state) {
        m.sim.run.cycleLimit = cyclesPerRun;
        m.sim.cpu.run(m.sim);
        cycles += m.sim.run.runCycles;
    }
    state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

// Breakpoints in force that the program never meets: an address, a register it never uses, and
// (RegisterValue) a write of 0x55 to 0x0D, which the tight loop writes twice a pass with other
// values.
enum class Breaks { None, Address, Register, RegisterValue };

void runProgram(benchmark::State& state, const std::vector<uint16_t>& words, Breaks breaks = Breaks::None,
                const char* softuart = nullptr) {
    BenchMachine m(words, softuart);
    m.sim.cpu.translate = translateBlocks(state);
    if (breaks == Breaks::Address) {
        m.sim.run.tempBreaks[0] = AddressRange{0x300, 0x300};
        m.sim.run.tempBreakCount = 1;
    } else if (breaks == Breaks::Register || breaks == Breaks::RegisterValue) {
        m.sim.regBreakpoints.entries[0] = breaks == Breaks::Register ? RegBreakpoint{0x40, 0x40, 3, 0, 0, 0xFF}
                                                                     : RegBreakpoint{0x0D, 0x0D, 2, 1, 0x55, 0xFF};
        m.sim.regBreakpoints.count = 1;
        m.sim.run.regBreaksInForce = 1;
    }
    measureRuns(state, m);
}

using bench::tightAluLoop;

void TightAluLoop(benchmark::State& state) { runProgram(state, tightAluLoop); }
// The same with an address breakpoint at 0x300 and a register breakpoint on 0x40: neither is met.
void TightAluLoopAddressBreak(benchmark::State& state) { runProgram(state, tightAluLoop, Breaks::Address); }
void TightAluLoopRegisterBreak(benchmark::State& state) { runProgram(state, tightAluLoop, Breaks::Register); }
void TightAluLoopRegisterValueBreak(benchmark::State& state) {
    runProgram(state, tightAluLoop, Breaks::RegisterValue);
}
// A register written every 4 cycles, without (break:0) and with (break:1) a breakpoint on a write of
// 0x55 to it, which the loop never writes.
void RegisterWriteLoop(benchmark::State& state) {
    BenchMachine m({
        0x3012,  //       movlw 0x12
        0x008D,  // loop: movwf 0x0D
        0x0000,  //       nop
        0x2801,  //       goto  loop
    });
    m.sim.cpu.translate = state.range(1) != 0;
    if (state.range(0) != 0) {
        m.sim.regBreakpoints.entries[0] = RegBreakpoint{0x0D, 0x0D, 2, 1, 0x55, 0xFF};
        m.sim.regBreakpoints.count = 1;
        m.sim.run.regBreaksInForce = 1;
    }
    measureRuns(state, m);
}
// The same with the profile off (profile:0) and counting (profile:1), with translated blocks
// (translate:1) and with the interpreter alone (translate:0).
void TightAluLoopProfiled(benchmark::State& state) {
    BenchMachine m(tightAluLoop);
    m.sim.profile.on = state.range(0) != 0;
    m.sim.cpu.translate = state.range(1) != 0;
    measureRuns(state, m);
}
// The same with the soft UART on: the TX side watching RB2, the RX side idle on RB1.
void TightAluLoopSoftUart(benchmark::State& state) {
    runProgram(state, tightAluLoop, Breaks::None, "b2 9600 8n1 b1 9600 8n1");
}

// TMR0 on the instruction clock overflows every 256 cycles; the routine clears T0IF.
void Tmr0Interrupts(benchmark::State& state) {
    runProgram(state, {
        0x2806,  // 000:      goto  start
        0x0000, 0x0000, 0x0000,
        0x110B,  // 004:      bcf   INTCON,T0IF
        0x0009,  //           retfie
        0x3008,  // start:    movlw 0x08 (T0CS = 0, prescaler to the watchdog)
        0x0062,  //           option
        0x30A0,  //           movlw 0xA0 (GIE, T0IE)
        0x008B,  //           movwf INTCON
        0x0A8C,  // loop:     incf  0x0C,f
        0x280A,  //           goto  loop
    });
}

using bench::portIo;

void PortIo(benchmark::State& state) { runProgram(state, portIo); }
// The same with the soft UART's TX side watching RB2, an input here: every port write runs its
// start-bit test, and no frame starts.
void PortIoSoftUart(benchmark::State& state) { runProgram(state, portIo, Breaks::None, "b2 9600 8n1 b1 9600 8n1"); }

// Data EEPROM writes with the unlock sequence, waiting on WR for each write's 4 ms; counting: with
// a count kept in the wait, so that every pass of it runs rather than being counted at once.
std::vector<uint16_t> eepromWrites(bool counting) {
    std::vector<uint16_t> words = {
        0x1683,  //       bsf   STATUS,RP0
        0x1508,  //       bsf   EECON1,WREN
        0x1283,  // loop: bcf   STATUS,RP0
        0x0A88,  //       incf  EEDATA,f
        0x0A89,  //       incf  EEADR,f
        0x1309,  //       bcf   EEADR,6
        0x1683,  //       bsf   STATUS,RP0
        0x3055,  //       movlw 0x55
        0x0089,  //       movwf EECON2
        0x30AA,  //       movlw 0xAA
        0x0089,  //       movwf EECON2
        0x1488,  //       bsf   EECON1,WR
    };
    auto wait = static_cast<uint16_t>(words.size());
    if (counting) words.push_back(0x0AA0);                              // wait: incf 0x20,f
    words.insert(words.end(), {0x1888,                                   //       btfsc EECON1,WR
                               static_cast<uint16_t>(0x2800 | wait),     //       goto  wait
                               0x2802});                                 //       goto  loop
    return words;
}
void EepromWrites(benchmark::State& state) { runProgram(state, eepromWrites(false)); }
void EepromWritesCounting(benchmark::State& state) { runProgram(state, eepromWrites(true)); }

// A bit-banged transmitter sending "U" without a pause, 104 cycles a bit (48000 baud at 20 MHz),
// with the soft UART receiving every frame: a bit timer runs in every cycle.
void SoftUartOutput(benchmark::State& state) {
    runProgram(state,
               {
                   0x1486,  //          bsf    PORTB,1
                   0x1683,  //          bsf    STATUS,RP0
                   0x1086,  //          bcf    TRISB,1
                   0x1283,  //          bcf    STATUS,RP0
                   0x3055,  // loop:    movlw  'U'
                   0x2007,  //          call   putc
                   0x2804,  //          goto   loop
                   0x008D,  // putc:    movwf  0x0D
                   0x300A,  //          movlw  10
                   0x008E,  //          movwf  0x0E
                   0x1003,  //          bcf    STATUS,C
                   0x1C03,  // nextbit: btfss  STATUS,C
                   0x1086,  //          bcf    PORTB,1
                   0x1803,  //          btfsc  STATUS,C
                   0x1486,  //          bsf    PORTB,1
                   0x2015,  //          call   delay
                   0x1403,  //          bsf    STATUS,C
                   0x0C8D,  //          rrf    0x0D,f
                   0x0B8E,  //          decfsz 0x0E,f
                   0x280B,  //          goto   nextbit
                   0x0008,  //          return
                   0x301E,  // delay:   movlw  30
                   0x008F,  //          movwf  0x0F
                   0x0B8F,  // wait:    decfsz 0x0F,f
                   0x2817,  //          goto   wait
                   0x0008,  //          return
               },
               Breaks::None, "b1 48000 8n1");
}
// The tight loop with a stimulus file loaded: one event far beyond the run (the engine needs only
// to know when it falls due), and a periodic square wave on RB1 with an edge every 50 cycles.
void stimulusLoop(benchmark::State& state, std::string file) {
    BenchMachine m(tightAluLoop);
    m.sim.cpu.translate = translateBlocks(state);
    std::FILE* f = fmemopen(file.data(), file.size(), "rb");
    loadStimulus(m.sim, f);
    std::fclose(f);
    measureRuns(state, m);
}
void TightAluLoopStimulusWaiting(benchmark::State& state) { stimulusLoop(state, "cycle RB1\n2000000000 1\n"); }
void TightAluLoopStimulusEvery50(benchmark::State& state) { stimulusLoop(state, "periodic RB1\n0 1\n50 0\n50 1\n"); }

// The command path: start-up as the program does it (reset), "load" of the HEX file, then each
// iteration one "execute" of the same cycle count. The program's configuration word sets the
// watchdog, on only where watchdog says so; its time-outs then wake or reset the chip without
// stopping the run ("watchdog off").
void runHexFile(benchmark::State& state, const char* name, bool watchdog = false) {
    HeadlessPlatform platform;
    Simulator sim{platform};
    sim.cpu.translate = translateBlocks(state);
    resetInternal(sim);
    auto command = [&sim, &platform](const std::string& text) {
        sim.line.set(text.c_str());
        dispatchLine(sim);
        std::string printed = platform.transcript();
        platform.clearTranscript();
        return printed;
    };
    std::string loaded = command(std::string("load " KESTREL_SOURCE_DIR "/bench/programs/") + name + ".hex");
    if (sim.cpu.program[0] == 0x3FFF || sim.cpu.wdtEnabled != watchdog) {
        state.SkipWithError(("the program did not load: " + loaded).c_str());
        return;
    }
    if (watchdog) command("watchdog off");
    char line[40];
    std::snprintf(line, sizeof line, "execute %llx", static_cast<unsigned long long>(cyclesPerRun));
    uint64_t cycles = 0;
    for (auto _ : state) {
        command(line);
        cycles += sim.run.runCycles;
    }
    state.counters["cycles_per_second"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
}

void HexTightAluLoop(benchmark::State& state) { runHexFile(state, "tight_alu_loop"); }
void HexTmr0Interrupts(benchmark::State& state) { runHexFile(state, "tmr0_interrupts"); }
void HexPortIo(benchmark::State& state) { runHexFile(state, "port_io"); }
void HexEepromWrites(benchmark::State& state) { runHexFile(state, "eeprom_writes"); }
void HexSleepWatchdog(benchmark::State& state) { runHexFile(state, "sleep_watchdog", true); }
// A TMR0 interrupt about every 57 cycles, the routine saving and restoring W and STATUS and
// reloading TMR0; table lookups through ADDWF PCL with a MOVWF PCL jump; a buffer worked through
// INDF and FSR; bank switches and carry through BSF and BCF on STATUS.
void HexTmr0Frequent(benchmark::State& state) { runHexFile(state, "tmr0_frequent"); }
void HexPclTable(benchmark::State& state) { runHexFile(state, "pcl_table"); }
void HexIndfLoop(benchmark::State& state) { runHexFile(state, "indf_loop"); }
void HexStatusBanks(benchmark::State& state) { runHexFile(state, "status_banks"); }

BENCHMARK(TightAluLoop)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(TightAluLoopProfiled)
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"profile", "translate"})
    ->ArgsProduct({{0, 1}, {1, 0}});
BENCHMARK(TightAluLoopAddressBreak)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(TightAluLoopRegisterBreak)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(TightAluLoopRegisterValueBreak)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(RegisterWriteLoop)
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"break", "translate"})
    ->ArgsProduct({{0, 1}, {1, 0}});
BENCHMARK(TightAluLoopSoftUart)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(Tmr0Interrupts)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(PortIo)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(PortIoSoftUart)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(EepromWrites)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(EepromWritesCounting)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(SoftUartOutput)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(TightAluLoopStimulusWaiting)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(TightAluLoopStimulusEvery50)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(HexTightAluLoop)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(HexTmr0Interrupts)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(HexPortIo)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(HexEepromWrites)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(HexSleepWatchdog)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(HexTmr0Frequent)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(HexPclTable)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(HexIndfLoop)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);
BENCHMARK(HexStatusBanks)->Unit(benchmark::kMillisecond)->ArgName("translate")->Arg(1)->Arg(0);

}  // namespace
}  // namespace kestrel

BENCHMARK_MAIN();

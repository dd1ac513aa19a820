// The engine's fast paths against the plain per-cycle engine: generated programs run once through
// Cpu::run as it is (the interpreter alone, or with translated blocks) and once with every cycle
// through the per-cycle steps (Cpu.quietWindowOff), and the whole machine state must agree after
// every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/device_pins.h"
#include "cpu_fixture.h"
#include "program_generator.h"
#include "periph/stimulus.h"

namespace kestrel {
namespace {

using namespace generated;

// Firmware busy with TMR0 interrupts: a routine that saves W and STATUS (and now and then PCLATH,
// which it clears), clears T0IF (now and then only every other time, so that RETFIE lets the
// interrupt in again at once), reloads TMR0, looks up a table through ADDWF PCL, works through INDF
// and in bank 1, and restores; a main loop of calm code with calls, tables, a table in other pages
// (across 0x200), computed jumps through PCL in the page PCLATH is set to, INDF and FSR loops,
// STATUS bit operations, PCLATH bits 4-3 set and cleared in every way, and GIE switched off and
// on, so that interrupts arrive inside every kind of block.
std::vector<uint16_t> interruptFirmware(Random& r) {
    constexpr uint16_t table = 0x60, subroutine = 0x68, main = 0x70;
    // far: movwf 20; movlw 1; movwf PCLATH; movf 20,w; addlw FE; btfsc C; incf PCLATH,f; movwf PCL;
    // then sixteen RETLW from 0x1FE to 0x20D. The main loop jumps over it.
    constexpr uint16_t far = 0x1F6, farEnd = far + 8 + 16;
    std::vector<uint16_t> out = {static_cast<uint16_t>(0x2800 | main), 0x0000, 0x0000, 0x0000};
    out.insert(out.end(), {0x00B0, 0x0E03, 0x00B1});  // movwf 30; swapf STATUS,w; movwf 31
    const bool savesPclath = r.chance(50);
    if (savesPclath) out.insert(out.end(), {0x080A, 0x00BA, 0x018A});  // movf PCLATH,w; movwf 3A; clrf PCLATH
    if (r.chance(30))
        out.insert(out.end(), {0x1832, 0x110B, 0x0AB2});  // btfsc 32,0; bcf INTCON,T0IF; incf 32,f
    else
        out.push_back(0x110B);
    if (r.chance(50))  // movlw k; movwf TMR0
        out.insert(out.end(), {static_cast<uint16_t>(0x3000 | (0xC0 + r.below(0x38))), 0x0081});
    if (r.chance(50))  // movf 33,w; andlw 3; call table; movwf 34; incf 33,f
        out.insert(out.end(), {0x0833, 0x3903, static_cast<uint16_t>(0x2000 | table), 0x00B4, 0x0AB3});
    // INDF on registers the breakpoints watch (0x0C-0x13) or not: movlw k; movwf FSR; incf INDF,f;
    // incf FSR,f; movf INDF,w; movwf INDF
    uint16_t buffer = r.pick<uint16_t>({0x3040, 0x300E});
    if (r.chance(50)) out.insert(out.end(), {buffer, 0x0084, 0x0A80, 0x0A84, 0x0800, 0x0080});
    if (r.chance(50)) out.insert(out.end(), {0x1683, 0x0806, 0x1283});  // bank 1: movf TRISB,w
    if (savesPclath) out.insert(out.end(), {0x083A, 0x008A});  // movf 3A,w; movwf PCLATH
    out.insert(out.end(), {0x0E31, 0x0083, 0x0EB0, 0x0E30, 0x0009});  // restore; retfie
    out.resize(table, 0x0000);
    out.insert(out.end(), {0x0782, 0x3411, 0x3422, 0x3433, 0x3444});  // addwf PCL,f; retlw ...
    out.resize(subroutine, 0x0000);
    out.insert(out.end(), {0x0AB5, 0x1003, 0x0CB5, 0x0008});  // incf 35,f; bcf C; rrf 35,f; return
    out.resize(main, 0x0000);
    // OPTION: TMR0 on the instruction clock through the prescaler to the watchdog or 1:2, 1:4;
    // now and then on RA4.
    out.insert(out.end(), {static_cast<uint16_t>(0x3000 | r.pick<uint16_t>({0x08, 0x08, 0x00, 0x01, 0x28})), 0x0062});
    out.insert(out.end(), {static_cast<uint16_t>(0x3000 | r.pick<uint16_t>({0xA0, 0xA0, 0x20, 0xE0, 0xA8})), 0x008B});
    uint16_t mainLoop = static_cast<uint16_t>(out.size());
    // PCLATH set to the page of the address at: movlw page; movwf PCLATH, or clrf PCLATH and its
    // bits 0 and 1 set or cleared one by one (three words).
    auto pageFor = [&](uint16_t at) {
        uint16_t page = static_cast<uint16_t>(at >> 8);
        if (r.chance(50)) {
            out.insert(out.end(), {static_cast<uint16_t>(0x3000 | page), 0x008A, 0x0000});
        } else {
            out.insert(out.end(), {0x018A, static_cast<uint16_t>((page & 1 ? 0x140A : 0x100A)),
                                   static_cast<uint16_t>((page & 2 ? 0x148A : 0x108A))});
        }
    };
    while (out.size() < programWords - 60) {
        if (out.size() >= far - 0x30 && out.size() < far) {
            out.push_back(static_cast<uint16_t>(0x2800 | farEnd));  // goto over the far table
            out.resize(far, 0x0000);
            out.insert(out.end(), {0x00A0, 0x3001, 0x008A, 0x0820, 0x3EFE, 0x1803, 0x0A8A, 0x0082});
            for (uint16_t i = 0; i < 16; ++i) out.push_back(static_cast<uint16_t>(0x3400 | (i * 13 + r.below(8))));
            continue;
        }
        switch (r.below(15)) {
        case 0: out.push_back(static_cast<uint16_t>(0x2000 | subroutine)); break;
        case 1:  // movlw k; call table
            out.insert(out.end(), {static_cast<uint16_t>(0x3000 | r.below(4)), static_cast<uint16_t>(0x2000 | table)});
            break;
        case 2: {  // a computed jump over up to three words: movlw target; movwf PCL or addwf PCL,f,
                   // mostly with PCLATH set to the page first
            uint16_t skip = static_cast<uint16_t>(r.below(4));
            if (r.chance(80)) pageFor(static_cast<uint16_t>(out.size() + 3 + 2 + skip));
            uint16_t at = static_cast<uint16_t>(out.size());
            if (r.chance(50)) {
                out.insert(out.end(), {static_cast<uint16_t>(0x3000 | ((at + 2 + skip) & 0xFF)), 0x0082});
            } else {
                out.insert(out.end(), {static_cast<uint16_t>(0x3000 | skip), 0x0782});
            }
            for (uint16_t i = 0; i < skip; ++i) out.push_back(static_cast<uint16_t>(0x0A80 | (0x36 + i)));
            break;
        }
        case 3:  // an INDF loop over 4 registers: movlw 40; movwf FSR; movlw 4; movwf 37; incf INDF,f;
                 // movf INDF,w; incf FSR,f; decfsz 37,f; goto $-4
        {
            out.insert(out.end(), {buffer, 0x0084, 0x3004, 0x00B7});
            uint16_t loop = static_cast<uint16_t>(out.size());
            out.insert(out.end(), {r.pick<uint16_t>({0x0A80, 0x0080, 0x0180, 0x0780}), 0x0800, 0x0A84, 0x0BB7,
                                   static_cast<uint16_t>(0x2800 | loop)});
            break;
        }
        case 4:  // STATUS bits: carry, digit carry and zero set and cleared, and the bank switched
            out.push_back(r.pick<uint16_t>({0x1403, 0x1003, 0x1483, 0x1083, 0x1503, 0x1103, 0x1683, 0x1283}));
            if (r.chance(50)) out.push_back(0x1283);
            break;
        case 5: out.push_back(r.pick<uint16_t>({0x138B, 0x178B, 0x128B, 0x168B})); break;  // GIE, T0IE off, on
        case 6:  // STATUS read and written: swapf STATUS,w; movwf 38; swapf 38,w; movwf STATUS
            out.insert(out.end(), {0x0E03, 0x00B8, 0x0E38, 0x0083});
            break;
        case 8: {  // PCLATH bits 4-3 set around a call and a loop: the call, its return and the loop's
                   // jumps go by them (0x800 and up, the same words), until they are cleared again
            switch (r.below(10)) {
            case 0: out.push_back(0x158A); break;                   // bsf PCLATH,3
            case 1: out.push_back(0x160A); break;                   // bsf PCLATH,4
            case 2: out.insert(out.end(), {0x3008, 0x008A}); break;  // movlw 8; movwf PCLATH
            case 3: out.insert(out.end(), {0x3018, 0x048A}); break;  // movlw 18; iorwf PCLATH,f
            case 4: out.insert(out.end(), {0x3010, 0x078A}); break;  // movlw 10; addwf PCLATH,f
            case 5: out.push_back(0x098A); break;                   // comf PCLATH,f
            case 6: out.push_back(0x038A); break;                   // decf PCLATH,f (0: 1F)
            case 7: out.push_back(0x0E8A); break;                   // swapf PCLATH,f (1 or 2: bit 4 or 5)
            case 8: out.insert(out.end(), {0x3008, 0x068A}); break;  // movlw 8; xorwf PCLATH,f
            default:  // movlw k; movwf PCLATH; movf PCLATH,w; movwf 22 (its five bits kept)
                out.insert(out.end(), {static_cast<uint16_t>(0x3000 | r.below(256)), 0x008A, 0x080A, 0x00A2});
                break;
            }
            out.insert(out.end(), {static_cast<uint16_t>(0x2000 | subroutine), 0x3003, 0x009F});
            uint16_t loop = static_cast<uint16_t>(out.size());
            out.insert(out.end(), {0x0AB6, 0x0B9F, static_cast<uint16_t>(0x2800 | loop)});
            // clrf PCLATH; movlw E7, andwf PCLATH,f; bcf PCLATH,3, bcf PCLATH,4; movlw 0, movwf PCLATH
            switch (r.below(4)) {
            case 0: out.push_back(0x018A); break;
            case 1: out.insert(out.end(), {0x30E7, 0x058A}); break;
            case 2: out.insert(out.end(), {0x118A, 0x120A}); break;
            default: out.insert(out.end(), {0x3000, 0x008A}); break;
            }
            break;
        }
        case 9:  // the table in other pages: movlw k (or movf 0C,w; andlw F); call far; movwf 0C;
                 // then PCLATH back to this page, or left as the lookup leaves it
            if (r.chance(70))
                out.push_back(static_cast<uint16_t>(0x3000 | r.below(16)));
            else
                out.insert(out.end(), {0x080C, 0x390F});
            out.insert(out.end(), {static_cast<uint16_t>(0x2000 | far), 0x008C});
            if (r.chance(70)) pageFor(static_cast<uint16_t>(out.size()));
            break;
        case 10:  // PCLATH's page bits worked on after an addition and read back: addwf 0C,w; rlf, rrf,
                  // incf, decf, subwf, movf to f or swapf, movf to w; movwf 21; movlw E7; andwf PCLATH,f;
                  // addlw k (C, DC and Z again)
            out.insert(out.end(), {0x070C, r.pick<uint16_t>({0x0D8A, 0x0C8A, 0x0A8A, 0x038A, 0x028A, 0x088A, 0x0E0A,
                                                             0x080A}),
                                   0x00A1, 0x30E7, 0x058A, static_cast<uint16_t>(0x3E00 | r.below(256))});
            break;
        case 7:
            if (r.chance(30)) {
                emitSequence(r, out);
                break;
            }
            [[fallthrough]];
        default:
            emitCountedLoop(r, out, 8, 20);
            break;
        }
    }
    out.push_back(static_cast<uint16_t>(0x2800 | mainLoop));
    out.resize(programWords, 0x0000);
    return out;
}

// The two machines: one as the engine runs it, one with the quiet window kept closed.
struct Pair {
    test::Chip fast;
    test::Chip plain;

    explicit Pair(bool translate) {
        fast.cpu.translate = translate;
        plain.cpu.quietWindowOff = true;
    }

    template <typename F>
    void both(F f) {
        f(fast);
        f(plain);
    }
};

// A watcher of the pins, as a device is: it logs what every pin change shows it and, now and then,
// starts a service that logs the next few cycles, as a device does that starts timing on a change.
constexpr uint32_t testDevice = 1u << 20;
struct TestDevice {
    std::string log;
    int cyclesLeft = 0;
    void add(const Machine& m, char what) {
        if (log.size() > 4000) log.erase(0, 2000);
        const Cpu& cpu = m.cpu;
        log += what + std::to_string(m.run.runCycles) + ' ' + std::to_string(cpu.pc) + ' ' + std::to_string(cpu.w) +
               ' ' + std::to_string(cpu.regs[reg::STATUS]) + ' ' + std::to_string(cpu.regs[reg::PORTA]) + ' ' +
               std::to_string(cpu.regs[reg::PORTB]) + ';';
    }
};
std::map<const Machine*, TestDevice>& testDevices() {
    static std::map<const Machine*, TestDevice> devices;
    return devices;
}
void testDevicePins(Machine& m, PinChangeCause cause) {
    TestDevice& d = testDevices()[&m];
    d.add(m, static_cast<char>('a' + static_cast<int>(cause)));
    if (d.cyclesLeft == 0 && (m.run.runCycles + m.cpu.regs[reg::PORTB]) % 3 == 0) {
        d.cyclesLeft = 1 + static_cast<int>(m.run.runCycles % 5);
        m.setCycleService(testDevice, true);
    }
}
void testDeviceCycle(Machine& m) {
    TestDevice& d = testDevices()[&m];
    d.add(m, '+');
    if (--d.cyclesLeft == 0) m.setCycleService(testDevice, false);
}

// An observer that only records, as the VCD does: the pins it follows as the outside sees them,
// with the cycle of each change. The fast machine's takes the port writes from the pin log (in a
// ring made short, so that it fills), the plain machine's from every pin change in its stage: both
// must write the same record.
constexpr uint32_t recorder = 1u << 21;
struct Recorder {
    std::string log;
    std::array<uint8_t, 2> pins{}, seen{}, tris{};
    void see(const Machine& m, uint8_t port, uint8_t latch, uint8_t inputs, uint64_t cycle) {
        const uint8_t now = static_cast<uint8_t>(((latch & ~tris[port]) | (inputs & tris[port])) & pins[port]);
        if (now == seen[port]) return;
        seen[port] = now;
        if (log.size() > 4000) log.erase(0, 2000);
        log += std::to_string(m.run.totalCycles + cycle) + ':' + std::to_string(port) + '=' + std::to_string(now) + ';';
    }
};
std::map<const Machine*, Recorder>& recorders() {
    static std::map<const Machine*, Recorder> devices;
    return devices;
}
void recorderPins(Machine& m, PinChangeCause) {
    Recorder& d = recorders()[&m];
    for (uint8_t port = 0; port < 2; ++port) {
        d.tris[port] = m.cpu.regs[reg::TRISA + port];
        d.see(m, port, m.cpu.regs[reg::PORTA + port], m.cpu.pinInputs[port], m.run.runCycles);
    }
}
void recorderTakesLog(Machine& m) {
    Recorder& d = recorders()[&m];
    for (uint32_t i = 0; i < m.cpu.pinLogCount; ++i) {
        const PinLogEntry& e = m.cpu.pinLog[i];
        for (uint8_t port = 0; port < 2; ++port) d.see(m, port, e.latch[port], e.inputs[port], e.cycle);
    }
    m.cpu.pinLogCount = 0;
}

// Every field of the machine state that a run can change, as text, so a difference names itself.
std::string describe(const test::Chip& c, bool withProfile) {
    const Cpu& cpu = c.cpu;
    const RunControl& run = c.sim.run;
    std::ostringstream s;
    s << "regs";
    for (int i = 0; i < 256; ++i) s << ' ' << int(cpu.regs[i]);
    s << "\nw " << int(cpu.w) << " pc " << cpu.pc << " opcode " << cpu.opcode << " insnCycles " << cpu.insnCycles
      << "\nstack";
    for (uint16_t v : cpu.stack) s << ' ' << v;
    s << " index " << cpu.stackIndex << " depth " << cpu.stackDepth << " max " << cpu.stackMax << "\neeprom";
    for (uint8_t v : cpu.eeprom) s << ' ' << int(v);
    s << "\nsleeping " << cpu.sleeping << " resetRequest " << cpu.resetRequest << " wdtCounter " << cpu.wdtCounter
      << " wdtEnabled " << cpu.wdtEnabled << " prescaler " << cpu.prescalerCount << '/' << cpu.prescalerRatio
      << " tmr0Inhibit " << cpu.tmr0Inhibit << " irqPending " << cpu.irqPending << " irqTaken " << cpu.irqTaken
      << "\neeUnlock " << cpu.eeUnlock1 << ' ' << cpu.eeUnlock2 << " eeWriteTimer " << cpu.eeWriteTimer
      << " rbChangeRef " << int(cpu.rbChangeRef) << " rb0Previous " << int(cpu.rb0Previous) << " ra4Previous "
      << int(cpu.ra4Previous) << " pinInputs " << int(cpu.pinInputs[0]) << ' ' << int(cpu.pinInputs[1])
      << " bankOffset " << cpu.bankOffset << "\nlevels";
    for (const auto& port : cpu.pinLevel)
        for (uint16_t level : port) s << ' ' << level;
    s << " driven " << int(cpu.pinDriven[0]) << ' ' << int(cpu.pinDriven[1]) << "\nstopReason " << int(run.stopReason) << " stopFlag " << run.stopFlag
      << " runCycles " << run.runCycles << " totalCycles " << run.totalCycles << " stopwatch " << run.stopwatchCycles
      << "\ntrace " << c.sim.traceHistory.index;
    for (uint16_t v : c.sim.traceHistory.entries) s << ' ' << v;
    s << "\ndevice " << testDevices()[&c.sim].log << "\nrecorder " << recorders()[&c.sim].log;
    if (withProfile) {
        const ExecutionProfile& p = c.sim.profile;
        s << "\nprofile";
        for (int a = 0; a < programWords; ++a)
            if (p.executions[a] != 0 || p.interruptCycles[a] != 0)
                s << ' ' << a << ':' << p.executions[a] << '/' << p.cycles[a] << '/' << p.interruptCycles[a];
        s << " asleep " << p.sleepCycles;
    }
    return s.str();
}

// The differing lines of two descriptions, for a readable failure.
std::string firstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string l1, l2;
    std::string out;
    while (std::getline(x, l1) && std::getline(y, l2))
        if (l1 != l2) out += "fast:  " + l1.substr(0, 400) + "\nplain: " + l2.substr(0, 400) + "\n";
    return out;
}

// Pin events between runs: RB0 edges, RB7-RB4 changes, the RA4 timer clock, now and then MCLR.
void pinEvents(Random& r, Pair& p) {
    int n = static_cast<int>(r.below(4));
    for (int i = 0; i < n; ++i) {
        uint8_t port = 1, pin = 0;
        switch (r.below(4)) {
        case 0: pin = 0; break;
        case 1: pin = static_cast<uint8_t>(4 + r.below(4)); break;
        case 2: port = 0; pin = 4; break;
        default: port = 0; pin = static_cast<uint8_t>(r.chance(10) ? 7 : r.below(4)); break;
        }
        PinAction action = r.pick<PinAction>({PinAction::Toggle, PinAction::SetHigh, PinAction::SetLow});
        if (port == 0 && pin == 7) action = r.chance(50) ? PinAction::SetLow : PinAction::SetHigh;
        p.both([&](test::Chip& c) { pinEvent(c.sim, port, pin, action); });
    }
    // MCLR back high, so that one low pin makes one reset.
    if (r.chance(50)) p.both([](test::Chip& c) { pinEvent(c.sim, 0, 7, PinAction::SetHigh); });
}

// Breakpoints for some runs: address ranges (now and then the whole table), register reads and
// writes with and without value tests, on plain and special registers and their mirrors.
void breakpoints(Random& r, Pair& p) {
    int ranges = r.chance(15) ? static_cast<int>(1 + r.below(r.chance(20) ? RunControl::maxTempBreaks : 3)) : 0;
    std::array<AddressRange, RunControl::maxTempBreaks> table{};
    for (int i = 0; i < ranges; ++i) {
        table[i].from = static_cast<uint16_t>(r.below(1024));
        table[i].to = static_cast<uint16_t>(std::min<uint32_t>(table[i].from + r.below(4), 0x3FF));
    }
    int registers = r.chance(20) ? static_cast<int>(1 + r.below(4)) : 0;
    std::array<RegBreakpoint, RegBreakpoints::capacity> list{};
    for (int i = 0; i < registers; ++i) {
        RegBreakpoint& b = list[i];
        b.first = fileOperand(r) | (r.chance(30) ? 0x80 : 0);
        b.last = static_cast<uint16_t>(std::min<uint32_t>(b.first + r.below(3), 0xFF));
        b.access = static_cast<uint8_t>(1 + r.below(3));
        b.valueTest = r.chance(50);
        b.value = static_cast<uint8_t>(r.below(4));
        b.mask = 0x03;
    }
    p.both([&](test::Chip& c) {
        c.sim.run.tempBreakCount = static_cast<uint16_t>(ranges);
        c.sim.run.tempBreaks = table;
        c.sim.regBreakpoints.entries = list;
        c.sim.regBreakpoints.count = static_cast<uint16_t>(registers);
        c.sim.run.regBreaksInForce = static_cast<uint16_t>(registers);
    });
}

// Run lengths: the short ones that end inside a block or an instruction, the lengths of whole
// quiet windows and beyond, and any length in between.
uint64_t runLength(Random& r) {
    if (r.chance(25)) return 1 + r.below(20000);
    return 1 + r.pick<uint32_t>({1, 2, 3, 7, 40, 300, 1500, 8000});
}

// The tier under test: the interpreter alone, or with translated blocks where the host has them.
class CpuEquivalence : public ::testing::TestWithParam<bool> {};

TEST_P(CpuEquivalence, FastPathsMatchThePerCycleEngine) {
    constexpr int programs = 160;
    for (uint32_t seed = 1; seed <= programs; ++seed) {
        Random r(seed);
        Pair p(GetParam());
        std::vector<uint16_t> words;
        // A third of the programs are structured firmware; of the random ones, every other is calm:
        // few special registers, so the quiet window lasts long.
        bool calm = seed % 2 == 1;
        if (seed % 3 == 2) words = structuredProgram(r);
        while (words.size() < programWords) {
            if (r.chance(calm ? 3 : 20))
                emitSequence(r, words);
            else
                emitInstruction(r, words, calm ? 8 : 55);
        }
        words.resize(programWords);
        // Most programs without the stack check, so that calls and returns run on past the eighth level.
        bool stackCheck = seed % 4 == 0;
        bool watchdog = seed % 3 != 0;
        uint32_t preload = 0xFFFF0000u | r.pick<uint16_t>({0xFF00, 0xF000, 0xFFF0, 0});
        // Some programs profiled on both machines, whose counts must then agree, and some on the
        // fast one alone, which must run as the plain one does all the same.
        bool profiled = seed % 4 == 1, fastProfiled = profiled || seed % 4 == 3;
        // The pins a naming test device follows: RA4 and RB0 (the edges) now and then among them.
        const std::array<uint8_t, 2> watched = {static_cast<uint8_t>(r.below(32) & r.below(32)),
                                                static_cast<uint8_t>(r.below(256) & r.below(256))};
        p.fast.sim.profile.on = fastProfiled;
        p.plain.sim.profile.on = profiled;
        p.both([&](test::Chip& c) {
            for (int a = 0; a < programWords; ++a) c.cpu.program[a] = words[a];
            c.cpu.stackCheck = stackCheck;
            c.cpu.watchdogCheck = seed % 2 == 0;
            c.cpu.configWord = watchdog ? 0x3FFF : 0x3FFB;
            configChanged(c.sim);
            c.cpu.readUsesTris = seed % 5 != 0;
            // Some programs with the chip model on: every port access then takes the register behaviours.
            if (seed % 7 == 3) setChipModel(c.sim, true);
            c.cpu.wdtPreload = preload;
            c.cpu.wdtCounter = preload;
            // Some with a device watching the pins: every port write, or (as the devices do) only
            // writes that change the pins it names.
            if (seed % 5 == 2 || seed % 5 == 4) {
                c.sim.hooks.pinChangeStages = testDevicePins;
                c.sim.hooks.cycleServices = testDeviceCycle;
                if (seed % 5 == 4) c.sim.watchPins(testDevice, watched);
                c.sim.setPinWatcher(testDevice, true);
            } else if (seed % 5 == 1 || seed % 5 == 3) {
                c.sim.hooks.pinChangeStages = recorderPins;
                recorders()[&c.sim] = Recorder{};
                recorders()[&c.sim].pins = watched;
                if (&c == &p.fast) {
                    c.sim.hooks.takePinLog = recorderTakesLog;
                    c.sim.logPins(recorder);
                    c.cpu.pinLogSize = 1 + seed % 7;
                }
                c.sim.watchPins(recorder, recorders()[&c.sim].pins);
                c.sim.setPinWatcher(recorder, true);
            }
        });
        for (int segment = 0; segment < 12; ++segment) {
            pinEvents(r, p);
            breakpoints(r, p);
            uint64_t limit = runLength(r);
            p.both([&](test::Chip& c) { c.run(limit); });
            std::string fast = describe(p.fast, profiled), plain = describe(p.plain, profiled);
            ASSERT_EQ(fast == plain, true) << "seed " << seed << " run " << segment << " limit " << limit << "\n"
                                           << firstDifference(fast, plain);
            if (fastProfiled) {
                // Every cycle run is on some account.
                const ExecutionProfile& pr = p.fast.sim.profile;
                uint64_t sum = pr.sleepCycles;
                for (int a = 0; a < programWords; ++a) sum += pr.cycles[a] + pr.interruptCycles[a];
                ASSERT_EQ(sum, p.fast.sim.run.totalCycles) << "seed " << seed << " run " << segment;
            }
        }
        p.both([](test::Chip& c) {
            testDevices().erase(&c.sim);
            recorders().erase(&c.sim);
        });
    }
}

// Register breakpoints with value tests on the plain registers the programs count and compute in,
// in every run: the fast tiers test those accesses themselves and leave to the engine only where a
// test matches, which must stop each run where the per-cycle engine stops it.
void valueBreakpoints(Random& r, Pair& p) {
    int registers = static_cast<int>(1 + r.below(r.chance(20) ? 3 : 1));
    std::array<RegBreakpoint, RegBreakpoints::capacity> list{};
    for (int i = 0; i < registers; ++i) {
        RegBreakpoint& b = list[i];
        b.first = static_cast<uint16_t>(r.pick<uint16_t>({0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x1F, 0x04, 0x20}) |
                                        (r.chance(20) ? 0x80 : 0));
        b.last = static_cast<uint16_t>(b.first + (r.chance(20) ? r.below(4) : 0));
        b.access = static_cast<uint8_t>(1 + r.below(3));
        b.valueTest = r.chance(90);
        b.mask = r.pick<uint8_t>({0xFF, 0x0F, 0x07, 0x03, 0x06, 0x80, 0x01});
        b.value = static_cast<uint8_t>(r.below(256) & (r.chance(95) ? b.mask : 0xFF));
    }
    p.both([&](test::Chip& c) {
        c.sim.run.tempBreakCount = 0;
        c.sim.regBreakpoints.entries = list;
        c.sim.regBreakpoints.count = static_cast<uint16_t>(registers);
        c.sim.run.regBreaksInForce = static_cast<uint16_t>(registers);
    });
}

TEST_P(CpuEquivalence, RegisterValueBreakpointsMatchThePerCycleEngine) {
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        Random r(seed);
        Pair p(GetParam());
        std::vector<uint16_t> words = seed % 2 == 0 ? structuredProgram(r) : std::vector<uint16_t>{};
        while (words.size() < programWords) emitInstruction(r, words, 8);
        words.resize(programWords);
        bool profiled = seed % 3 == 0;
        p.both([&](test::Chip& c) {
            for (int a = 0; a < programWords; ++a) c.cpu.program[a] = words[a];
            c.cpu.configWord = 0x3FFB;
            configChanged(c.sim);
            c.cpu.stackCheck = false;
            c.sim.profile.on = profiled;
        });
        for (int segment = 0; segment < 16; ++segment) {
            if (segment % 4 == 0) valueBreakpoints(r, p);
            uint64_t limit = 1 + r.pick<uint32_t>({5, 40, 300, 3000, 20000});
            p.both([&](test::Chip& c) { c.run(limit); });
            std::string fast = describe(p.fast, profiled), plain = describe(p.plain, profiled);
            ASSERT_EQ(fast == plain, true) << "seed " << seed << " run " << segment << " limit " << limit << "\n"
                                           << firstDifference(fast, plain);
        }
    }
}

// Each instruction that writes a plain register, from a few values of the register, W and C, with
// a breakpoint on a write of the value it writes: the fast tiers compute that value before the
// instruction runs, so each must stop at it as the per-cycle engine does.
TEST_P(CpuEquivalence, EveryWatchedWriteStopsWhereThePerCycleEngineStops) {
    const uint16_t writes[] = {0x0A8C, 0x038C, 0x078C, 0x028C, 0x048C, 0x058C, 0x068C, 0x098C, 0x0C8C,
                               0x0D8C, 0x0E8C, 0x088C, 0x018C, 0x008C, 0x170C, 0x130C, 0x0B8C, 0x0F8C};
    const uint8_t values[][3] = {{0x00, 0x00, 0}, {0x81, 0x7F, 1}, {0xFF, 0x01, 1}, {0x3C, 0xC5, 0}};
    for (uint16_t word : writes) {
        for (const auto& [f, w, carry] : values) {
            // goto 1 (a translated piece starts at a jump's target); movlw f; movwf 0x0C; movlw FF or 0;
            // addlw 1 (C set or clear); movlw w; the instruction; goto $
            std::initializer_list<uint16_t> program = {0x2801, static_cast<uint16_t>(0x3000 | f), 0x008C,
                                                       static_cast<uint16_t>(carry ? 0x30FF : 0x3000), 0x3E01,
                                                       static_cast<uint16_t>(0x3000 | w), word, 0x2807};
            test::Chip reference;
            reference.load(0, program);
            reference.run(8);
            const uint8_t written = reference.reg(0x0C);
            if (written == f) continue;  // the set-up's own write would stop first
            Pair p(GetParam());
            p.both([&](test::Chip& c) {
                c.load(0, program);
                c.sim.regBreakpoints.entries[0] = RegBreakpoint{0x0C, 0x0C, 2, 1, written, 0xFF};
                c.sim.regBreakpoints.count = 1;
                c.sim.run.regBreaksInForce = 1;
                c.run(100);
            });
            SCOPED_TRACE(testing::Message() << "word " << std::hex << word << " f " << int(f) << " w " << int(w)
                                            << " c " << int(carry));
            EXPECT_EQ(p.plain.sim.run.stopReason, StopReason::RegisterWriteValue);
            std::string fast = describe(p.fast, false), plain = describe(p.plain, false);
            EXPECT_EQ(fast == plain, true) << firstDifference(fast, plain);
        }
    }
}

// A sleeping chip and what wakes it: the watchdog (through the prescaler or not, TMR0 on either
// clock), the end of a data EEPROM write with its interrupt, INT edges and RB changes from the
// pins between runs and from a stimulus during them (a device on the timer queue), and runs that
// end asleep by their cycle limit.
struct SleepProgram {
    const char* name;
    std::vector<std::pair<uint16_t, std::vector<uint16_t>>> words;  // address, words from there
};

std::vector<SleepProgram> sleepPrograms() {
    auto watchdog = [](const char* name, uint16_t option) {
        return SleepProgram{name,
                            {{0,
                              {0x1683, static_cast<uint16_t>(0x3000 | option), 0x0081, 0x1283,  // OPTION = option
                               0x0AA0, 0x0063, 0x2804}}}};  // loop: incf 20; sleep; goto loop
    };
    return {
        watchdog("watchdog without prescaler, TMR0 on the instruction clock", 0x00),
        watchdog("watchdog through the prescaler 1:1", 0x08),
        watchdog("watchdog through the prescaler 1:8", 0x0B),
        watchdog("watchdog through the prescaler 1:128, TMR0 on RA4", 0x2F),
        {"EEPROM write end, its interrupt entered",
         {{0, {0x2808}},
          {4, {0x1683, 0x1208, 0x1283, 0x0009}},  // bcf EECON1,EEIF; retfie
          {8,
           {0x1683, 0x1508, 0x3055, 0x0089, 0x30AA, 0x0089, 0x1488, 0x1283,  // unlock, set WR
            0x30C0, 0x008B, 0x0063, 0x0AA0, 0x2808}}}},  // GIE, EEIE; sleep; incf 20; again
        {"INT edge or RB change",
         {{0, {0x2808}},
          {8,
           {0x1683, 0x30FF, 0x0086, 0x1283,  // port B inputs
            0x0806, 0x3018, 0x008B, 0x0063, 0x0AA0, 0x280C}}}},  // movf PORTB,w; INTE, RBIE; sleep; incf 20
    };
}

TEST_P(CpuEquivalence, SleepAndEachWakeMatchThePerCycleEngine) {
    for (const SleepProgram& program : sleepPrograms()) {
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            Random r(seed);
            Pair p(GetParam());
            bool watchdog = seed % 4 != 0;
            uint32_t preload = r.pick<uint32_t>({0xFFFFF000u, 0xFFFFFF00u, 0xFFFF8000u, 0xFFFFFFF0u});
            // Half of them profiled: the cycles asleep and the interrupt entries on their accounts.
            bool profiled = seed % 2 == 0;
            p.both([&](test::Chip& c) {
                c.sim.profile.on = profiled;
                for (const auto& [at, words] : program.words)
                    std::copy(words.begin(), words.end(), c.cpu.program.begin() + at);
                c.cpu.configWord = watchdog ? 0x3FFF : 0x3FFB;
                configChanged(c.sim);
                c.cpu.wdtPreload = preload;
                c.cpu.wdtCounter = preload;
            });
            if (seed % 2 == 1) {
                std::string wave = std::string("periodic ") + (seed % 4 == 1 ? "RB0" : "RB5") + "\n0 1\n" +
                                   std::to_string(300 + r.below(6000)) + " 0\n" + std::to_string(1 + r.below(900)) +
                                   " 1\n";
                p.both([&](test::Chip& c) {
                    std::FILE* f = fmemopen(wave.data(), wave.size(), "rb");
                    loadStimulus(c.sim, f);
                    std::fclose(f);
                });
            }
            for (int segment = 0; segment < 16; ++segment) {
                pinEvents(r, p);
                if (segment % 4 == 3) breakpoints(r, p);
                uint64_t limit = r.chance(30) ? 1 + r.below(8) : 1 + r.below(40000);
                p.both([&](test::Chip& c) { c.run(limit); });
                std::string fast = describe(p.fast, profiled), plain = describe(p.plain, profiled);
                ASSERT_EQ(fast == plain, true) << program.name << " seed " << seed << " run " << segment << " limit "
                                               << limit << "\n"
                                               << firstDifference(fast, plain);
            }
            p.both([](test::Chip& c) { testDevices().erase(&c.sim); });
        }
    }
}

TEST_P(CpuEquivalence, InterruptFirmwareMatchesThePerCycleEngine) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        Random r(seed);
        Pair p(GetParam());
        std::vector<uint16_t> words = interruptFirmware(r);
        bool stackCheck = seed % 3 == 0;
        // A third profiled: each interrupt entry, PCL jump and RETFIE on the counts as the engine
        // counts them.
        bool profiled = seed % 3 == 1;
        p.both([&](test::Chip& c) {
            for (int a = 0; a < programWords; ++a) c.cpu.program[a] = words[a];
            c.cpu.stackCheck = stackCheck;
            c.sim.profile.on = profiled;
            c.cpu.configWord = seed % 4 == 0 ? 0x3FFF : 0x3FFB;
            configChanged(c.sim);
            if (seed % 5 == 2) {
                c.sim.hooks.pinChangeStages = testDevicePins;
                c.sim.hooks.cycleServices = testDeviceCycle;
                c.sim.setPinWatcher(testDevice, true);
            }
        });
        for (int segment = 0; segment < 12; ++segment) {
            pinEvents(r, p);
            // Every other program with value breakpoints on the registers its routine and loops
            // work in (FSR, the INDF buffer, the loop counter) from its second run on.
            if (segment % 3 == 2)
                breakpoints(r, p);
            else if (seed % 2 == 0 && segment % 3 == 1)
                valueBreakpoints(r, p);
            uint64_t limit = r.chance(70) ? 1 + r.below(30000) : runLength(r);
            p.both([&](test::Chip& c) { c.run(limit); });
            std::string fast = describe(p.fast, profiled), plain = describe(p.plain, profiled);
            ASSERT_EQ(fast == plain, true) << "seed " << seed << " run " << segment << " limit " << limit << "\n"
                                           << firstDifference(fast, plain);
        }
        p.both([](test::Chip& c) { testDevices().erase(&c.sim); });
    }
}

// A PCLATH write that sets bits 4-3 as the last instruction of a block cut at its longest: the
// block after it jumps by them (to 0x843), in the fast tiers as in the per-cycle engine.
TEST_P(CpuEquivalence, APclathWriteThatEndsALongBlockPagesTheJumpAfterIt) {
    for (bool profiled : {false, true}) {
        Pair p(GetParam());
        p.both([&](test::Chip& c) {
            // movlw 8; movwf PCLATH; 63 times incf 20,f; goto 43; (43) clrf PCLATH; goto 0; and a
            // goto 2 that never runs, so that a piece starts at 2.
            std::vector<uint16_t> words = {0x3008, 0x008A};
            words.resize(0x41, 0x0AA0);
            words.insert(words.end(), {0x2843, 0x0000, 0x018A, 0x2800, 0x2802});
            for (size_t a = 0; a < words.size(); ++a) c.cpu.program[a] = words[a];
            c.sim.profile.on = profiled;
        });
        p.both([](test::Chip& c) { c.run(5000); });
        const auto& history = p.plain.sim.traceHistory.entries;
        EXPECT_NE(std::find(history.begin(), history.end(), 0x843), history.end());
        std::string fast = describe(p.fast, profiled), plain = describe(p.plain, profiled);
        EXPECT_EQ(fast == plain, true) << firstDifference(fast, plain);
    }
}

// An access through INDF reaches whatever register FSR selects: a register breakpoint on it stops
// there, in the fast tiers as in the per-cycle engine, on a read and on a write, with a value test.
TEST_P(CpuEquivalence, RegisterBreakpointsStopAccessesThroughIndf) {
    for (uint8_t access = 1; access <= 2; ++access) {
        Pair p(GetParam());
        p.both([&](test::Chip& c) {
            // movlw 0E; movwf FSR; loop: incf INDF,f; movf INDF,w; addwf 20,f; goto loop
            c.load(0, {0x300E, 0x0084, 0x0A80, 0x0800, 0x07A0, 0x2802});
            c.sim.regBreakpoints.entries[0] = RegBreakpoint{0x0E, 0x0E, access, 1, 0x30, 0xFF};
            c.sim.regBreakpoints.count = 1;
            c.sim.run.regBreaksInForce = 1;
        });
        p.both([](test::Chip& c) { c.run(5000); });
        EXPECT_EQ(p.fast.sim.run.stopReason, access == 1 ? StopReason::RegisterReadValue : StopReason::RegisterWriteValue);
        std::string fast = describe(p.fast, false), plain = describe(p.plain, false);
        EXPECT_EQ(fast == plain, true) << firstDifference(fast, plain);
    }
}

// Flags that a later instruction overwrites are still in place where the block leaves before it: a
// port write while a device watches the pins, whose stage sees STATUS (the test device logs it).
TEST_P(CpuEquivalence, FlagsStandWhereAWatchedPortWriteLeaves) {
    Pair p(GetParam());
    p.both([](test::Chip& c) {
        // loop: incf 20,f; movwf PORTB; movf 21,w; goto loop
        c.load(0, {0x0AA0, 0x0086, 0x0821, 0x2800});
        c.sim.hooks.pinChangeStages = testDevicePins;
        c.sim.hooks.cycleServices = testDeviceCycle;
        c.sim.setPinWatcher(testDevice, true);
    });
    p.both([](test::Chip& c) { c.run(3000); });
    std::string fast = describe(p.fast, false), plain = describe(p.plain, false);
    EXPECT_EQ(fast == plain, true) << firstDifference(fast, plain);
    p.both([](test::Chip& c) { testDevices().erase(&c.sim); });
}

// A short counted loop of port work, as port-polling firmware runs: writes, reads and bit
// operations on the ports in every order (a read of the port just written among them), a skip on a
// port bit, now and then a new direction in bank 1 inside the loop, and one to three counters, so
// that the loop keeps its registers in host registers with the ports' input bits or without them.
void portLoop(Random& r, std::vector<uint16_t>& out) {
    const int counters = static_cast<int>(1 + r.below(3));
    out.insert(out.end(), {static_cast<uint16_t>(0x3000 | (2 + r.below(9))), 0x00A5});  // movlw n; movwf 25
    const uint16_t top = static_cast<uint16_t>(out.size());
    for (int i = 1; i < counters; ++i) out.push_back(static_cast<uint16_t>(0x0AA5 + i));  // incf 26,f ...
    for (int n = static_cast<int>(2 + r.below(6)); n > 0; --n) {
        const uint16_t port = r.pick<uint16_t>({0x05, 0x06});
        const uint16_t bit = static_cast<uint16_t>(r.below(8) << 7);
        switch (r.below(6)) {
        case 0: out.push_back(static_cast<uint16_t>(0x0080 | port)); break;                    // movwf port
        case 1: out.push_back(static_cast<uint16_t>(0x0800 | port)); break;                    // movf port,w
        case 2: out.push_back(static_cast<uint16_t>(r.pick<uint16_t>({0x1000, 0x1400}) | bit | port)); break;
        case 3: out.insert(out.end(), {static_cast<uint16_t>(0x1C00 | bit | port), 0x0AA2}); break;  // btfss; incf
        case 4: out.push_back(static_cast<uint16_t>(0x3000 | r.below(256))); break;             // movlw k
        default:
            if (r.chance(30))
                out.insert(out.end(), {0x1683, static_cast<uint16_t>(0x3000 | r.below(256)),
                                       static_cast<uint16_t>(0x0080 | port), 0x1283});
            else
                out.insert(out.end(), {static_cast<uint16_t>(0x0080 | port), static_cast<uint16_t>(0x0800 | port)});
            break;
        }
    }
    out.insert(out.end(), {0x0BA5, static_cast<uint16_t>(0x2800 | top)});  // decfsz 25,f; goto top
}

// New directions written in bank 1 in both tiers, each form while an RB change waits on an output
// of RB7-RB4 (its input bit differs from the change reference): one that makes that pin an input
// lets the RB change interrupt in at once, as the per-cycle engine does; one that does not stays
// in the quiet window.
TEST_P(CpuEquivalence, TrisWritesInBankOneMatchThePerCycleEngine) {
    const std::vector<uint16_t> writes[] = {
        {0x30FF, 0x0086},  // movlw FF; movwf TRISB
        {0x1786},          // bsf TRISB,7
        {0x1386},          // bcf TRISB,7: RB7 stays an output
        {0x0186},          // clrf TRISB
        {0x30F7, 0x0085},  // movlw F7; movwf TRISA
        {0x1505},          // bsf TRISA,2
    };
    for (const std::vector<uint16_t>& write : writes) {
        Pair p(GetParam());
        p.both([&](test::Chip& c) {
            // goto 5; (4: the interrupt) goto 4; TRISB 0F; INTCON GIE and RBIE; movf PORTB,w; goto 13
            c.load(0, {0x2805, 0, 0, 0, 0x2804, 0x1683, 0x300F, 0x0086, 0x1283, 0x3088, 0x008B, 0x0806, 0x280D});
            // 13: nop; goto 15 (where a piece starts); bsf STATUS,RP0; the write; bcf STATUS,RP0;
            // loop: incf 20,f; goto loop
            std::vector<uint16_t> rest = {0x0000, 0x280F, 0x1683};
            rest.insert(rest.end(), write.begin(), write.end());
            const uint16_t loop = static_cast<uint16_t>(13 + rest.size() + 1);
            rest.insert(rest.end(), {0x1283, 0x0AA0, static_cast<uint16_t>(0x2800 | loop)});
            for (size_t i = 0; i < rest.size(); ++i) c.cpu.program[13 + i] = rest[i];
            c.cpu.configWord = 0x3FFB;
            configChanged(c.sim);
        });
        p.both([](test::Chip& c) { c.run(11); });
        p.both([](test::Chip& c) { pinEvent(c.sim, 1, 7, PinAction::SetHigh); });
        p.both([](test::Chip& c) { c.run(400); });
        std::string fast = describe(p.fast, false), plain = describe(p.plain, false);
        EXPECT_EQ(fast == plain, true) << "write " << write.back() << "\n" << firstDifference(fast, plain);
    }
}

// Firmware that works the ports: CLRF, BSF and BCF on them (each CLRF's Z kept in a count), port
// writes and reads, bit tests of the ports, short loops of port work, now and then new directions
// (written whole or a bit), with TMR0 on RA4 now and then; with and without the chip model, with a
// bus on some pins, and with a test device that watches every port write, some pins or none, while
// pin events come between the runs.
std::vector<uint16_t> portProgram(Random& r) {
    std::vector<uint16_t> out = {0x1683, static_cast<uint16_t>(0x3000 | r.below(32)), 0x0085,
                                 static_cast<uint16_t>(0x3000 | r.below(256)), 0x0086, 0x1283};
    if (r.chance(50)) out.insert(out.end(), {0x3028, 0x0062});  // TMR0 counts RA4
    const uint16_t loop = static_cast<uint16_t>(out.size());
    while (out.size() < programWords - 40) {
        const uint16_t port = r.pick<uint16_t>({0x05, 0x06});
        const uint16_t bit = static_cast<uint16_t>(r.below(8) << 7);
        switch (r.below(8)) {
        case 0: out.insert(out.end(), {static_cast<uint16_t>(0x0180 | port), 0x1903, 0x0AA0}); break;  // clrf; btfsc Z
        case 1: out.push_back(static_cast<uint16_t>(r.pick<uint16_t>({0x1000, 0x1400}) | bit | port)); break;
        case 2:
            out.insert(out.end(), {static_cast<uint16_t>(0x3000 | r.below(256)), static_cast<uint16_t>(0x0080 | port)});
            break;
        case 3: out.insert(out.end(), {static_cast<uint16_t>(0x0800 | port), 0x00A1}); break;  // movf port,w; movwf 21
        case 4: out.insert(out.end(), {static_cast<uint16_t>(0x1800 | bit | port), 0x0AA2}); break;
        case 5:
            // New directions in bank 1: MOVWF, and now and then BCF, BSF or CLRF on the TRIS register.
            if (r.chance(15))
                out.insert(out.end(), {0x1683, static_cast<uint16_t>(0x3000 | r.below(256)),
                                       static_cast<uint16_t>(0x0080 | port), 0x1283});
            else if (r.chance(10))
                out.insert(out.end(), {0x1683,
                                       static_cast<uint16_t>(
                                           r.chance(20) ? 0x0180 | port : r.pick<uint16_t>({0x1000, 0x1400}) | bit | port),
                                       0x1283});
            break;
        case 6:
            if (r.chance(40)) portLoop(r, out);
            break;
        default: out.insert(out.end(), {0x0AA3, 0x06A4}); break;  // incf 23,f; xorwf 24,f
        }
    }
    out.push_back(static_cast<uint16_t>(0x2800 | loop));
    out.resize(programWords, 0x0000);
    return out;
}

TEST_P(CpuEquivalence, PortWorkMatchesThePerCycleEngine) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        Random r(seed);
        Pair p(GetParam());
        const std::vector<uint16_t> words = portProgram(r);
        const std::array<uint8_t, 2> watched = {static_cast<uint8_t>(r.below(32)), static_cast<uint8_t>(r.below(256))};
        p.both([&](test::Chip& c) {
            for (int a = 0; a < programWords; ++a) c.cpu.program[a] = words[a];
            c.cpu.configWord = 0x3FFB;
            configChanged(c.sim);
            c.cpu.readUsesTris = seed % 3 != 0;
            if (seed % 2 == 0) setChipModel(c.sim, true);
            if (seed % 5 == 0) setBusLines(c.sim, {0x03, 0x44});
            if (seed % 4 != 0) {
                c.sim.hooks.pinChangeStages = testDevicePins;
                c.sim.hooks.cycleServices = testDeviceCycle;
                if (seed % 4 != 1) c.sim.watchPins(testDevice, watched);
                c.sim.setPinWatcher(testDevice, true);
            }
        });
        for (int segment = 0; segment < 12; ++segment) {
            pinEvents(r, p);
            uint64_t limit = runLength(r);
            p.both([&](test::Chip& c) { c.run(limit); });
            std::string fast = describe(p.fast, false), plain = describe(p.plain, false);
            ASSERT_EQ(fast == plain, true) << "seed " << seed << " run " << segment << " limit " << limit << "\n"
                                           << firstDifference(fast, plain);
        }
        p.both([](test::Chip& c) { testDevices().erase(&c.sim); });
    }
}

// Tight port loops that keep their registers in host registers: a write of each port and a read of
// it at once, BSF and BCF on an output (the benchmark's port loop, RB3-RB0 inputs with their
// pull-ups, RA3-RA0 outputs); port B written, its directions changed to W and read back, a skip on
// its RB0; three counters beside both ports written, too many to keep the ports' input bits with
// them; three counters, port A written and port B only read. Each with the chip model on and off
// (and the other way halfway), reads through TRIS or not, and a watcher on RB7 and RA1 or none.
TEST_P(CpuEquivalence, TightPortLoopsMatchThePerCycleEngine) {
    const std::vector<std::vector<uint16_t>> loops = {
        // movf 0C,w; incf 0C,f; movwf PORTB; movf PORTB,w; movwf PORTA; movf PORTA,w; bsf PORTB,7;
        // bcf PORTB,7; goto loop
        {0x080C, 0x0A8C, 0x0086, 0x0806, 0x0085, 0x0805, 0x1786, 0x1386, 0x2808},
        // movf 0C,w; incf 0C,f; movwf PORTB; bsf STATUS,RP0; movwf TRISB; bcf STATUS,RP0; movf PORTB,w;
        // movwf 0D; bsf PORTB,0; btfss PORTB,0; incf 0E,f; goto loop
        {0x080C, 0x0A8C, 0x0086, 0x1683, 0x0086, 0x1283, 0x0806, 0x008D, 0x1406, 0x1C06, 0x0A8E, 0x2808},
        // incf 0C,f; incf 0D,f; incf 0E,f; movf 0C,w; movwf PORTA; movwf PORTB; movf PORTB,w; xorwf 0D,w;
        // movwf PORTB; movf PORTA,w; bsf PORTB,1; goto loop
        {0x0A8C, 0x0A8D, 0x0A8E, 0x080C, 0x0085, 0x0086, 0x0806, 0x060D, 0x0086, 0x0805, 0x1486, 0x2808},
        // incf 0C,f; incf 0D,f; incf 0E,f; movf PORTB,w; movwf PORTA; movf PORTA,w; xorwf 0C,w;
        // movwf PORTA; btfsc PORTB,1; bcf PORTA,0; goto loop
        {0x0A8C, 0x0A8D, 0x0A8E, 0x0806, 0x0085, 0x0805, 0x060C, 0x0085, 0x1886, 0x1005, 0x2808},
    };
    uint32_t seed = 0;
    for (const std::vector<uint16_t>& loop : loops)
        for (bool chipModel : {true, false})
            for (bool readUsesTris : {true, false})
                for (bool watcher : {false, true}) {
                    Random r(++seed);
                    Pair p(GetParam());
                    p.both([&](test::Chip& c) {
                        // bsf STATUS,RP0; movlw 0F; movwf TRISB; movlw 10; movwf TRISA; movlw 7F;
                        // movwf OPTION; bcf STATUS,RP0, then the loop at 8
                        c.load(0, {0x1683, 0x300F, 0x0086, 0x3010, 0x0085, 0x307F, 0x0081, 0x1283});
                        for (size_t i = 0; i < loop.size(); ++i) c.cpu.program[8 + i] = loop[i];
                        c.cpu.configWord = 0x3FFB;
                        configChanged(c.sim);
                        c.cpu.readUsesTris = readUsesTris;
                        if (chipModel) setChipModel(c.sim, true);
                        if (watcher) {
                            c.sim.hooks.pinChangeStages = testDevicePins;
                            c.sim.hooks.cycleServices = testDeviceCycle;
                            c.sim.watchPins(testDevice, {0x02, 0x80});
                            c.sim.setPinWatcher(testDevice, true);
                        }
                    });
                    for (int segment = 0; segment < 10; ++segment) {
                        // Halfway the switch turns over: the pieces are made for it again.
                        if (segment == 5) p.both([&](test::Chip& c) { setChipModel(c.sim, !chipModel); });
                        pinEvents(r, p);
                        uint64_t limit = runLength(r);
                        p.both([&](test::Chip& c) { c.run(limit); });
                        std::string fast = describe(p.fast, false), plain = describe(p.plain, false);
                        ASSERT_EQ(fast == plain, true)
                            << "loop " << (seed - 1) / 8 << " chip model " << chipModel << " read uses TRIS "
                            << readUsesTris << " watcher " << watcher << " run " << segment << " limit " << limit
                            << "\n"
                            << firstDifference(fast, plain);
                    }
                    p.both([](test::Chip& c) { testDevices().erase(&c.sim); });
                }
}

// A device that answers the edges of one pin, as the LCD module answers the reads of its busy
// flag, on random wiring: a rise of its edge pin while the held pins are at their levels starts a
// read (it drives its lines with one value while busy, another after), the fall ends it (the lines
// go back to their levels from outside), and a fall outside a read is a write that keeps it busy for
// a while. Alone on the pins it publishes its answer (Cpu.edgeAnswer), which the fast tiers take
// without its stage; the per-cycle engine always runs the stage.
constexpr uint32_t answeringDevice = 1u << 22;
struct AnsweringDevice {
    uint8_t edgePort = 0, edgePin = 0, holdMask = 0, holdBits = 0, drivePort = 1, driveMask = 0, busyBits = 0;
    bool prevHigh = false, reading = false;
    uint64_t busyUntil = 0;
    void takeAnswers(EdgeAnswer& a) {
        if (a.answered) {
            prevHigh = a.high != 0;
            reading = a.high == 1;
        }
        a.answered = a.rose = 0;
    }
    std::string state(const Cpu& cpu) const {
        return std::to_string(prevHigh) + ' ' + std::to_string(reading) + ' ' + std::to_string(busyUntil) +
               " driven " + std::to_string(cpu.pinDriven[0]) + ' ' + std::to_string(cpu.pinDriven[1]);
    }
};
std::map<const Machine*, AnsweringDevice>& answeringDevices() {
    static std::map<const Machine*, AnsweringDevice> devices;
    return devices;
}
uint8_t outsideBits(const Cpu& cpu, uint8_t port, uint8_t mask) {
    uint8_t bits = 0;
    for (int pin = 0; pin < 8; ++pin)
        if ((mask & (1u << pin)) && cpu.pinLevel[port][pin] > 0xCCCC) bits |= static_cast<uint8_t>(1u << pin);
    return bits;
}
uint8_t seenOf(const Cpu& cpu, uint8_t port) {
    const uint8_t tris = cpu.regs[reg::TRISA + port];
    return static_cast<uint8_t>((cpu.regs[reg::PORTA + port] & ~tris) | (cpu.pinInputs[port] & tris));
}
void answeringDeviceStage(Machine& m, PinChangeCause cause) {
    AnsweringDevice& d = answeringDevices()[&m];
    Cpu& cpu = m.cpu;
    EdgeAnswer& a = cpu.edgeAnswer;
    d.takeAnswers(a);
    const uint64_t now = m.run.totalCycles + m.run.runCycles;
    const bool high = (seenOf(cpu, d.edgePort) & d.edgePin) != 0;
    if (high != d.prevHigh) {
        d.prevHigh = high;
        const bool partial = cause == PinChangeCause::Reset || cause == PinChangeCause::ConfigChange;
        if (high && !partial && (seenOf(cpu, d.edgePort) & d.holdMask) == d.holdBits) {
            d.reading = true;
            setPinsDrivenExternally(m, d.drivePort, d.driveMask, true);
            setInputBits(m, d.drivePort, d.driveMask,
                         static_cast<uint8_t>(now < d.busyUntil ? d.busyBits : ~d.busyBits & d.driveMask));
        } else if (!high && d.reading) {
            d.reading = false;
            setInputBits(m, d.drivePort, d.driveMask, outsideBits(cpu, d.drivePort, d.driveMask));
            setPinsDrivenExternally(m, d.drivePort, d.driveMask, false);
        } else if (!high && !partial) {
            d.busyUntil = now + 20 + now % 150;
        }
    }
    a.published = 0;
    if (m.pinWatchers != answeringDevice || cpu.chipModel || d.prevHigh != d.reading) return;
    a = EdgeAnswer{};
    a.port = d.edgePort;
    a.high = d.prevHigh;
    a.check[0] = static_cast<uint8_t>(d.edgePin | d.holdMask);
    a.expect[0] = static_cast<uint8_t>(d.edgePin | d.holdBits);
    a.check[1] = d.edgePin;
    // A rise that starts no read: with a held pin away from its level; without held pins none (a
    // pattern that nothing matches).
    const uint8_t away = static_cast<uint8_t>(d.holdMask & -d.holdMask);
    a.plainCheck = away != 0 ? static_cast<uint8_t>(d.edgePin | away) : 0;
    a.plainExpect = away != 0 ? static_cast<uint8_t>(d.edgePin | (away & ~d.holdBits)) : 1;
    a.keep[0][d.drivePort] = a.keep[1][d.drivePort] = a.keep[2][d.drivePort] = static_cast<uint8_t>(~d.driveMask);
    a.bits[0][d.drivePort] = d.busyBits;
    a.bits[1][d.drivePort] = outsideBits(cpu, d.drivePort, d.driveMask);
    a.bits[2][d.drivePort] = static_cast<uint8_t>(~d.busyBits & d.driveMask);
    a.driven[0][d.drivePort] = a.driven[2][d.drivePort] = d.driveMask;
    a.riseBefore = d.busyUntil > m.run.totalCycles ? d.busyUntil - m.run.totalCycles : 0;
    a.published = 1;
}

// The port firmware with the answering device on random wiring, alone on the pins or beside the
// test device, with the chip model on now and then; pin events between the runs, breakpoints and
// the profile in some. Every run must leave the chip and the device as the per-cycle engine does.
TEST_P(CpuEquivalence, AnsweredEdgesMatchThePerCycleEngine) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        Random r(seed);
        Pair p(GetParam());
        const std::vector<uint16_t> words = portProgram(r);
        AnsweringDevice d;
        d.edgePort = static_cast<uint8_t>(r.below(2));
        d.edgePin = static_cast<uint8_t>(1u << r.below(d.edgePort == 0 ? 5 : 8));
        d.holdMask = static_cast<uint8_t>(r.below(256) & r.below(256) & (d.edgePort == 0 ? 0x1F : 0xFF) & ~d.edgePin);
        d.holdBits = static_cast<uint8_t>(r.below(256) & d.holdMask);
        d.drivePort = static_cast<uint8_t>(r.chance(70) ? 1 : 0);
        d.driveMask = static_cast<uint8_t>(r.below(256) & (d.drivePort == 0 ? 0x1F : 0xFF));
        if (d.drivePort == d.edgePort) d.driveMask &= static_cast<uint8_t>(~(d.edgePin | d.holdMask));
        d.busyBits = static_cast<uint8_t>(r.below(256) & d.driveMask);
        const bool profiled = seed % 4 == 1, beside = seed % 6 == 5;
        p.fast.sim.profile.on = p.plain.sim.profile.on = profiled;
        p.both([&](test::Chip& c) {
            for (int a = 0; a < programWords; ++a) c.cpu.program[a] = words[a];
            c.cpu.configWord = 0x3FFB;
            configChanged(c.sim);
            c.cpu.readUsesTris = seed % 3 != 0;
            if (seed % 7 == 3) setChipModel(c.sim, true);
            answeringDevices()[&c.sim] = d;
            c.sim.hooks.pinChangeStages = [](Machine& m, PinChangeCause cause) {
                if (m.pinWatchers & testDevice) testDevicePins(m, cause);
                if (m.pinWatchers & answeringDevice) answeringDeviceStage(m, cause);
            };
            c.sim.hooks.cycleServices = testDeviceCycle;
            c.sim.watchPins(answeringDevice, {static_cast<uint8_t>(d.edgePort == 0 ? d.edgePin : 0),
                                              static_cast<uint8_t>(d.edgePort == 1 ? d.edgePin : 0)});
            c.sim.setPinWatcher(answeringDevice, true);
            if (beside) c.sim.setPinWatcher(testDevice, true);
        });
        for (int segment = 0; segment < 12; ++segment) {
            pinEvents(r, p);
            if (segment % 3 == 2) breakpoints(r, p);
            uint64_t limit = runLength(r);
            p.both([&](test::Chip& c) {
                c.run(limit);
                answeringDevices()[&c.sim].takeAnswers(c.cpu.edgeAnswer);
            });
            std::string fast = describe(p.fast, profiled) + "\nanswering " + answeringDevices()[&p.fast.sim].state(p.fast.cpu),
                        plain = describe(p.plain, profiled) + "\nanswering " + answeringDevices()[&p.plain.sim].state(p.plain.cpu);
            ASSERT_EQ(fast == plain, true) << "seed " << seed << " run " << segment << " limit " << limit << "\n"
                                           << firstDifference(fast, plain);
        }
        p.both([](test::Chip& c) {
            testDevices().erase(&c.sim);
            answeringDevices().erase(&c.sim);
        });
    }
}

// A timed service, as the stimulus, the soft UART and the oscilloscope are: due every period
// cycles in its slot of the timer queue, it logs the machine as it finds it and drives a pin (the
// RA4 timer clock, the RB0 edge, an RB7-RB4 change, now and then MCLR) or leaves the pins alone;
// now and then it stops the run, as a received byte an expectation waits for does.
struct TimedService {
    uint64_t period = 1;
    int pin = -1;  // port * 8 + pin, or -1: it drives nothing
    uint32_t stopPercent = 0;
    std::minstd_rand random{1};
};
std::map<const Machine*, TimedService>& timedServices() {
    static std::map<const Machine*, TimedService> services;
    return services;
}
void timedServiceStep(Machine& m) {
    if (m.run.runCycles != m.timers.due[timer::Stimulus]) return;
    TimedService& t = timedServices()[&m];
    testDevices()[&m].add(m, '*');
    if (t.pin >= 0) {
        // MCLR only low for one period, then high again.
        bool mclr = t.pin == 7;
        PinAction action = mclr ? ((m.cpu.pinInputs[0] & 0x80) ? PinAction::SetLow : PinAction::SetHigh)
                                : PinAction::Toggle;
        if (!mclr || t.random() % 8 == 0 || !(m.cpu.pinInputs[0] & 0x80))
            pinEvent(m, static_cast<uint8_t>(t.pin >> 3), static_cast<uint8_t>(t.pin & 7), action);
    }
    if (t.stopPercent != 0 && t.random() % 100 < t.stopPercent) m.run.stopReason = StopReason::Expectation;
    m.timers.set(timer::Stimulus, m.run.runCycles + t.period);
}
void testServices(Machine& m) {
    if (m.cycleServices & testDevice) testDeviceCycle(m);
    if (m.cycleServices & cycleService::Stimulus) timedServiceStep(m);
}

TEST_P(CpuEquivalence, TimedServicesMatchThePerCycleEngine) {
    for (uint32_t seed = 1; seed <= 90; ++seed) {
        Random r(seed);
        Pair p(GetParam());
        std::vector<uint16_t> words;
        if (seed % 3 == 0)
            words = interruptFirmware(r);
        else if (seed % 3 == 1)
            words = structuredProgram(r);
        while (words.size() < programWords) {
            if (r.chance(3))
                emitSequence(r, words);
            else
                emitInstruction(r, words, 8);
        }
        words.resize(programWords);
        bool profiled = seed % 4 == 1, fastProfiled = profiled || seed % 4 == 3;
        TimedService service;
        service.period = r.chance(30) ? 1 + r.below(300) : r.pick<uint64_t>({1, 2, 3, 5, 50, 64, 104});
        service.pin = r.pick<int>({-1, -1, 4, 8, 12, 15, 9, 7});
        service.stopPercent = r.chance(25) ? 2 : 0;
        service.random.seed(seed);
        p.fast.sim.profile.on = fastProfiled;
        p.plain.sim.profile.on = profiled;
        p.both([&](test::Chip& c) {
            for (int a = 0; a < programWords; ++a) c.cpu.program[a] = words[a];
            c.cpu.stackCheck = seed % 4 == 0;
            c.cpu.configWord = seed % 5 == 0 ? 0x3FFF : 0x3FFB;
            configChanged(c.sim);
            if (seed % 7 == 3) setChipModel(c.sim, true);
            timedServices()[&c.sim] = service;
            c.sim.hooks.cycleServices = testServices;
            // Some with the pin watcher as well, whose service takes every cycle for a while.
            if (seed % 5 == 2) {
                c.sim.hooks.pinChangeStages = testDevicePins;
                c.sim.setPinWatcher(testDevice, true);
            }
        });
        for (int segment = 0; segment < 12; ++segment) {
            pinEvents(r, p);
            breakpoints(r, p);
            uint64_t limit = r.chance(60) ? 1 + r.below(30000) : runLength(r);
            uint64_t first = 1 + r.below(service.period);
            p.both([&](test::Chip& c) {
                c.sim.timers.set(timer::Stimulus, first);
                c.sim.setCycleService(cycleService::Stimulus, true);
                c.run(limit);
            });
            std::string fast = describe(p.fast, profiled), plain = describe(p.plain, profiled);
            ASSERT_EQ(fast == plain, true) << "seed " << seed << " run " << segment << " limit " << limit
                                           << " period " << service.period << " pin " << service.pin << "\n"
                                           << firstDifference(fast, plain);
            if (fastProfiled) {
                const ExecutionProfile& pr = p.fast.sim.profile;
                uint64_t sum = pr.sleepCycles;
                for (int a = 0; a < programWords; ++a) sum += pr.cycles[a] + pr.interruptCycles[a];
                ASSERT_EQ(sum, p.fast.sim.run.totalCycles) << "seed " << seed << " run " << segment;
            }
        }
        p.both([](test::Chip& c) {
            testDevices().erase(&c.sim);
            timedServices().erase(&c.sim);
        });
    }
}

// Firmware with TMR0 on RA4 mostly: OPTION with either edge and the prescaler to TMR0 (1:2 to
// 1:256) or to the watchdog; the TMR0 interrupt in some, with a routine that clears T0IF and reloads
// TMR0 close to its wrap; a main loop of calm code with TMR0 read and written, T0IF polled, the edge,
// the prescaler and the clock source switched, the ports read through INDF, CLRWDT and now and then
// SLEEP. readsPorts: the ports are also read directly, which keeps a stimulus's events one by one.
std::vector<uint16_t> t0ckiFirmware(Random& r, bool readsPorts) {
    std::vector<uint16_t> out = {0x2810, 0x0000, 0x0000, 0x0000, 0x110B};  // bcf INTCON,T0IF
    if (r.chance(70)) out.insert(out.end(), {static_cast<uint16_t>(0x30F0 | r.below(16)), 0x0081});  // TMR0 = Fx
    out.insert(out.end(), {0x0AAF, 0x0009});  // incf 2F,f; retfie
    out.resize(0x10, 0x0000);
    auto option = [&r](bool t0cki) {
        return static_cast<uint16_t>(0x3000 | (t0cki ? 0x20 : 0) | (r.chance(50) ? 0x10 : 0) |
                                     (r.chance(40) ? 0x08 : 0) | r.below(8));
    };
    out.insert(out.end(), {option(r.chance(90)), 0x0062, r.pick<uint16_t>({0x30A0, 0x30A0, 0x3000}), 0x008B});
    const uint16_t mainLoop = static_cast<uint16_t>(out.size());
    while (out.size() < programWords - 40) {
        switch (r.below(12)) {
        case 0: out.insert(out.end(), {0x0801, 0x00AE}); break;  // movf TMR0,w; movwf 2E
        case 1: out.insert(out.end(), {static_cast<uint16_t>(0x3000 | r.pick<uint32_t>({0xFE, 0xFF, 0xF0, r.below(256)})), 0x0081}); break;
        case 2: out.insert(out.end(), {option(r.chance(85)), 0x0062}); break;
        case 3:  // movlw PORTA or PORTB; movwf FSR; movf INDF,w; movwf 2D, or a write: movwf INDF
            out.insert(out.end(), {r.pick<uint16_t>({0x3005, 0x3006}), 0x0084, r.pick<uint16_t>({0x0800, 0x0080}), 0x00AD});
            break;
        case 4: {  // btfss INTCON,T0IF; goto $-1; bcf INTCON,T0IF
            const uint16_t wait = static_cast<uint16_t>(out.size());
            out.insert(out.end(), {0x1D0B, static_cast<uint16_t>(0x2800 | wait), 0x110B});
            break;
        }
        case 5: out.push_back(r.chance(15) ? 0x0063 : 0x0064); break;  // SLEEP, CLRWDT
        case 6:
            if (readsPorts) out.insert(out.end(), {r.pick<uint16_t>({0x0805, 0x1A05, 0x0806, 0x1886}), 0x0AAC});
            break;
        default: emitCountedLoop(r, out, 12, 16); break;
        }
    }
    out.push_back(static_cast<uint16_t>(0x2800 | mainLoop));
    out.resize(programWords, 0x0000);
    if (!readsPorts)  // the ports' input bits seen only through INDF: no direct read, no port B write
        for (uint16_t& word : out)
            if (word < 0x2000 && (word & 0x3F80) != 0x0100 &&
                ((word >= 0x0200 && (word & 0x7F) == 5) || (word >= 0x0080 && (word & 0x7F) == 6)))
                word = 0x0000;
    return out;
}

// A stimulus file: RA4, alone or with RA1, RB1 or RB3 (or RB1 alone), as a periodic, cycle or step
// table of 1 to 6 events a few cycles apart (at times one cycle), the first at 0 or later; levels
// mostly 0 and 1, at times between the input thresholds.
std::string stimulusWave(Random& r) {
    const std::string pins = r.pick<const char*>({"RA4", "RA4", "RA4", "RA4 RA1", "RA4 RB3", "RB1", "RB1 RA4"});
    const int pinCount = pins.size() > 3 ? 2 : 1;
    std::string text = std::string(r.pick<const char*>({"periodic", "periodic", "periodic", "cycle", "step"})) + " " +
                       pins + "\n";
    const bool stepped = text[0] == 's';
    const uint32_t dense = r.chance(30) ? 3 : 40;
    uint32_t cycle = r.chance(50) ? 0 : 1 + r.below(dense);
    for (uint32_t i = 0, n = 1 + r.below(6); i < n; ++i) {
        text += std::to_string(cycle);
        for (int p = 0; p < pinCount; ++p) text += std::string(" ") + r.pick<const char*>({"0", "1", "0", "1", "8000", "1"});
        text += "\n";
        cycle = stepped ? 1 + r.below(dense) : cycle + 1 + r.below(dense);
    }
    return text;
}

TEST_P(CpuEquivalence, StimulusWavesMatchThePerCycleEngine) {
    for (uint32_t seed = 1; seed <= 80; ++seed) {
        Random r(seed);
        Pair p(GetParam());
        const bool readsPorts = seed % 5 == 0;
        const std::vector<uint16_t> words = t0ckiFirmware(r, readsPorts);
        const std::string wave = stimulusWave(r);
        const bool profiled = seed % 3 == 1;
        p.both([&](test::Chip& c) {
            for (int a = 0; a < programWords; ++a) c.cpu.program[a] = words[a];
            c.cpu.configWord = seed % 4 == 0 ? 0x3FFF : 0x3FFB;
            configChanged(c.sim);
            c.sim.profile.on = profiled;
            std::FILE* f = fmemopen(const_cast<char*>(wave.data()), wave.size(), "rb");
            loadStimulus(c.sim, f);
            std::fclose(f);
        });
        for (int segment = 0; segment < 12; ++segment) {
            pinEvents(r, p);
            if (segment % 3 == 2) breakpoints(r, p);
            // Now and then the stopwatch cleared, which plays the table from its start.
            if (r.chance(15)) p.both([](test::Chip& c) { c.sim.run.stopwatchCycles = 0; });
            const uint64_t limit = r.chance(60) ? 1 + r.below(30000) : runLength(r);
            p.both([&](test::Chip& c) { c.run(limit); });
            std::string fast = describe(p.fast, profiled), plain = describe(p.plain, profiled);
            ASSERT_EQ(fast == plain, true) << "seed " << seed << " run " << segment << " limit " << limit << "\n"
                                           << wave << firstDifference(fast, plain);
            EXPECT_EQ(p.fast.sim.stimulus.cursor, p.plain.sim.stimulus.cursor) << "seed " << seed << " run " << segment;
        }
        p.both([](test::Chip& c) { testDevices().erase(&c.sim); });
    }
}

// A port B write through INDF takes the port's input bits as its change reference, RB1 among them
// as the stimulus has set it by then; and a read through INDF sees RA4 as the wave left it.
TEST_P(CpuEquivalence, PortAccessesThroughIndfSeeTheWaveAsItStands) {
    for (const char* wave : {"periodic RB1\n0 1\n3 0\n7 1\n", "periodic RA4\n0 0\n5 1\n9 0\n"}) {
        Pair p(GetParam());
        p.both([&](test::Chip& c) {
            // movlw PORTB or PORTA; movwf FSR; loop: movwf INDF or movf INDF,w; movwf 20; nop; goto loop
            const bool b = std::strstr(wave, "RB1") != nullptr;
            c.load(0, {static_cast<uint16_t>(b ? 0x3006 : 0x3005), 0x0084, static_cast<uint16_t>(b ? 0x0080 : 0x0800),
                       0x00A0, 0x0000, 0x2802});
            std::FILE* f = fmemopen(const_cast<char*>(wave), std::strlen(wave), "rb");
            loadStimulus(c.sim, f);
            std::fclose(f);
        });
        for (uint64_t limit : {40u, 41u, 302u, 1003u, 5000u, 20001u}) {
            p.both([&](test::Chip& c) { c.run(limit); });
            std::string fast = describe(p.fast, false), plain = describe(p.plain, false);
            EXPECT_EQ(fast == plain, true) << wave << "limit " << limit << "\n" << firstDifference(fast, plain);
        }
    }
}

// A TMR0 write holds TMR0 for the RA4 edges of its cycle and the next, also where the passes of a
// wave after it are counted at once: a wave with a rising edge in every cycle (its last event and,
// in the same cycle, its first), read back after a run of NOPs, with and without the prescaler.
TEST_P(CpuEquivalence, ATmr0WritesHoldStandsInTheWavesPassesCountedAtOnce) {
    for (uint16_t option : {0x28, 0x20, 0x38}) {
        Pair p(GetParam());
        p.both([&](test::Chip& c) {
            // movlw option; option; loop: clrf TMR0; 20 nops; movf TMR0,w; movwf 20; goto loop
            std::vector<uint16_t> words = {static_cast<uint16_t>(0x3000 | option), 0x0062, 0x0181};
            words.resize(23, 0x0000);
            words.insert(words.end(), {0x0801, 0x00A0, 0x2802});
            for (size_t a = 0; a < words.size(); ++a) c.cpu.program[a] = words[a];
            const std::string wave = "periodic RA4\n0 1\n1 0\n";
            std::FILE* f = fmemopen(const_cast<char*>(wave.data()), wave.size(), "rb");
            loadStimulus(c.sim, f);
            std::fclose(f);
        });
        for (uint64_t limit : {100u, 1000u, 5003u}) {
            p.both([&](test::Chip& c) { c.run(limit); });
            std::string fast = describe(p.fast, false), plain = describe(p.plain, false);
            EXPECT_EQ(fast == plain, true) << "option " << option << " limit " << limit << "\n"
                                           << firstDifference(fast, plain);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, CpuEquivalence, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Translated" : "Interpreter";
                         });

}  // namespace
}  // namespace kestrel

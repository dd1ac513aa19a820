// The run engine: fetch, address breakpoints, execution, and the per-cycle steps in the chip's
// order, until a stop reason is set. Per instruction and per cycle it only does integer work on
// fixed fields; the outside devices' cycle steps cost one test of their mask while all are off,
// and the timed ones (cycleService::timed) only the cycles their slots of the timer queue name.
//
// Most cycles of most programs change nothing but counters: the quiet window. While it lasts the
// engine counts an instruction's cycles at once and settles the prescaler, TMR0, the watchdog and
// the EEPROM write timer only when something looks at them; every other cycle runs the per-cycle
// steps one by one. Inside the window, straight blocks of plain instructions run in the
// interpreter (interpreter.h) and its translated pieces (translator.h); this loop takes every
// instruction they leave to it.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>

#include "cpu/cycle_steps.h"
#include "cpu/execute.h"
#include "cpu/instruction_table.h"
#include "cpu/interpreter.h"
#include "cpu/machine.h"

namespace kestrel {

namespace {

// The engine looks at keys and ticks only where the quiet window ends, so a window lasts at most
// this many cycles: an event waits at most that long (well under a millisecond of host time).
constexpr uint64_t maxQuietWindow = 1 << 14;

// Where the instruction loop goes next: the handler of an instruction (its dispatch index), the
// end of the run, a pass that executes nothing, or the cycle of an instruction the interpreter ran.
constexpr int endOfRun = 64, executesNothing = 65, cycleOfInterpretedPass = 69;
static_assert(static_cast<int>(DispatchClass::Addlw) < endOfRun &&
              static_cast<int>(DispatchClass::Movwf) == executesNothing + 1 &&
              static_cast<int>(DispatchClass::Control) + 1 == cycleOfInterpretedPass);

// The dispatch index of a word: the handler group of its row in the instruction table (which also
// decides how group 0 splits into NOP, MOVWF, the two returns and the other control instructions).
uint32_t dispatchIndex(uint16_t word) { return static_cast<uint32_t>(decodeInstruction(word).dispatch); }

void decodeProgram(const Cpu& cpu, EngineCache& engine) {
    if (engine.decodedFrom == cpu.program) return;
    engine.decodedFrom = cpu.program;
    for (int a = 0; a < programWords; ++a) {
        uint16_t word = cpu.program[a] & 0x3FFF;
        engine.decoded[a] = word | dispatchIndex(word) << 16;
    }
    decodeBlocks(cpu, engine);
    engine.translationCurrent = false;
}

// One instruction cycle, in the chip's order.
inline void runCycle(Machine& m) {
    Cpu& cpu = m.cpu;
    RunControl& run = m.run;
    ++run.runCycles;
    timerStep(m);
    if (!cpu.sleeping && cpu.tmr0Inhibit != 0) --cpu.tmr0Inhibit;
    if (run.runCycles == run.cycleLimit) run.stopReason = StopReason::InstructionCount;
    // The devices' cycle steps, in the device table's order (the throttle's wait first). The
    // throttle's busy wait belongs at the start of the cycle; waiting here instead changes
    // nothing simulated, since a host delay is invisible to the chip.
    if (m.cycleServices != 0) {
        // A stimulus's wave (pin_wave.h) has the stimulus's place in the order.
        if (m.pinWave.next <= run.runCycles) advancePinWave(m, run.runCycles, run.runCycles);
        m.hooks.cycleServices(m);
    }
    // RB change: only RB7-RB4 pins that are inputs, and only their input levels.
    if ((cpu.rbChangeRef ^ cpu.pinInputs[1]) & cpu.regs[reg::TRISB] & 0xF0) cpu.regs[reg::INTCON] |= intcon::RBIF;
    eepromStep(cpu);
    interruptStep(m);
    if (cpu.resetRequest) mclrReset(m);
}

// Cycles from now in which runCycle would change nothing but runCycles, the prescaler, TMR0, the
// watchdog counter and the EEPROM write timer, none of them reaching its limit, the cycle limit
// is not met and no timed device is due. 0 while a device or a countdown needs every cycle.
// wrapEnd: the window ends because TMR0 wraps in the cycle after it, and the four cycles from
// there are quiet otherwise.
uint64_t quietWindow(const Machine& m, bool& wrapEnd) {
    wrapEnd = false;
    const Cpu& cpu = m.cpu;
    const RunControl& run = m.run;
    // A per-cycle service that is not timed needs each cycle; the timed ones only the cycles the
    // timer queue names for them. Pin watchers work only inside instructions; one that changes
    // what the per-cycle steps read (the I2C EEPROM driving SDA's input bit) ends the window.
    if (cpu.quietWindowOff || (m.cycleServices & ~cycleService::timed) != 0) return 0;
    if (m.timers.next <= run.runCycles) return 0;
    // Asleep, TMR0 and its hold stand still; the watchdog, its prescaler and the EEPROM timers go on.
    if (cpu.resetRequest || cpu.eeUnlock1 != 0 || cpu.eeUnlock2 != 0) return 0;
    uint8_t ic = cpu.regs[reg::INTCON];
    // An enabled flag matters only with GIE (without it the interrupt step sets nothing lasting),
    // or while asleep, which it ends.
    if (((ic & intcon::GIE) || cpu.sleeping) && interruptFlagged(cpu, ic)) return 0;
    if (!(ic & intcon::RBIF) && ((cpu.rbChangeRef ^ cpu.pinInputs[1]) & cpu.regs[reg::TRISB] & 0xF0)) return 0;
    uint32_t ratio = cpu.prescalerRatio;
    // A power of two, tested without std::has_single_bit: built for any x86-64, that is a call
    // to a population count routine.
    if (ratio == 0 || (ratio & (ratio - 1)) != 0 || cpu.prescalerCount >= ratio) return 0;

    uint64_t window = maxQuietWindow;
    auto limit = [&window](uint64_t cycles) { window = std::min(window, cycles); };
    if (run.cycleLimit > run.runCycles) limit(run.cycleLimit - run.runCycles - 1);
    limit(m.timers.next - run.runCycles - 1);
    uint8_t opt = cpu.regs[reg::OPTION];
    bool tmr0Clock = !(opt & option::T0CS) && !cpu.sleeping;
    uint64_t tmr0Left = 0xFF - cpu.regs[reg::TMR0];  // increments before the wrap
    uint64_t wdtLeft = 0xFFFFFFFFu - cpu.wdtCounter;  // increments before the overflow
    uint64_t firstRollover = ratio - cpu.prescalerCount;
    uint64_t tmr0Limit = ~0ULL;
    // TMR0 (and its prescaler) counts from the cycle after its hold.
    uint64_t held = cpu.tmr0Inhibit;
    if (opt & option::PSA) {
        if (cpu.wdtEnabled) limit(firstRollover + wdtLeft * ratio - 1);
        if (tmr0Clock) tmr0Limit = held + tmr0Left;
    } else {
        if (tmr0Clock) tmr0Limit = held + firstRollover + tmr0Left * ratio - 1;
        if (cpu.wdtEnabled) limit(wdtLeft);
    }
    if (cpu.eeWriteTimer != 0) limit(cpu.eeWriteTimer - 1u);
    // A stimulus's wave on RA4 that TMR0 counts: up to the cycle before its edge that wraps TMR0.
    if (m.pinWave.next != PinWave::never) limit(pinWaveWrapWindow(m, window));
    // The wrap's cycle, the rest of a two-cycle instruction and an interrupt entry's two.
    wrapEnd = tmr0Limit < window && tmr0Limit + 4 <= window;
    limit(tmr0Limit);
    return window;
}

// A new window from the cycle count now.
void openQuietWindow(Machine& m) {
    Cpu& cpu = m.cpu;
    bool wrapEnd;
    cpu.quietStart = m.run.runCycles;
    cpu.quietEnd = m.run.runCycles + quietWindow(m, wrapEnd);
    cpu.quietWrapEnd = wrapEnd;
}

// Address breakpoints: a range holding the PC stops before the instruction, unless the layer above
// decides otherwise for a breakpoint that carries a condition, a count or a log text.
inline bool addressBreakpointHit(Machine& m, uint32_t pc) {
    return breakAt(m.engine, pc) && (!m.run.decidingBreaks || m.hooks.addressBreakpointDecides(m, pc));
}

// The run session around the engine (screens, the initial pin processing, the host time the run
// starts at, the platform's event sources) is the layer above's, through runStarting and
// runEnding.
void beginRun(Machine& m) {
    RunControl& run = m.run;
    run.stopReason = StopReason::None;
    run.stopFlag = false;
    run.runCycles = 0;
    run.stopwatchBase = 0;
    m.pinWave.next = PinWave::never;  // the stimulus starts one in its run step
    m.hooks.runStarting(m);
    setPinLogging(m, true);
    m.cpu.quietStart = m.cpu.quietEnd = 0;
    m.cpu.quietWrapEnd = false;
    m.cpu.quietOpen = true;
    m.cpu.pclImageHeld = true;
    m.cpu.takeBankFromStatus();
    decodeProgram(m.cpu, m.engine);
    prepareRunMaps(m);
}

void endRun(Machine& m) {
    RunControl& run = m.run;
    if (m.profile.flowCounted) foldFlowCounts(m.profile, m.engine.decodedFrom);
    settleQuietCycles(m);
    m.cpu.quietOpen = false;
    setPinLogging(m, false);
    m.hooks.runEnding(m);
    m.pinWave.next = PinWave::never;
    run.totalCycles += run.runCycles;
    run.stopwatchCycles += run.runCycles - run.stopwatchBase;
    run.stopFlag = false;
}

// Hands the instructions from here on to the interpreter while the quiet window covers its blocks;
// Cpu.pc is then the first instruction it left, and the trace index comes back. True when the
// interpreter's last instruction waits for its cycle (interpretBlocks).
template <bool Profiled>
[[gnu::always_inline]] inline bool interpretWhileQuiet(Machine& m, uint32_t& traceIndex, uint32_t here) {
    Cpu& cpu = m.cpu;
    uint64_t runCycles = m.run.runCycles;
    if (cpu.quietEnd > runCycles && m.engine.activeBlocks()[here & 0x3FF].cycles <= cpu.quietEnd - runCycles) {
        cpu.pc = here;
        return interpretBlocks<Profiled>(m, traceIndex);
    }
    return false;
}

struct LoopState {
    uint32_t here;        // address of the instruction of this pass
    uint32_t next;        // the address after it, unless the instruction jumps, skips or returns
    uint32_t traceIndex;  // the history index, in a register while the loop runs
    uint16_t word;
    const std::atomic<bool>* eventsPending;
};

// The interpreter's last instruction ran and its cycle waits: the loop takes it as the instruction
// of this pass, with nothing left to execute (the interpreter left it off its counts, so the
// profile charges it here).
[[gnu::always_inline]] inline int cycleOfInterpreted(Machine& m, LoopState& s) {
    s.here = m.traceHistory.entries[s.traceIndex];
    s.next = m.cpu.pc;
    s.word = static_cast<uint16_t>(m.engine.decoded[s.here & 0x3FF]);
    m.cpu.insnCycles = 1;
    return cycleOfInterpretedPass;
}

// A due service's cycle in the interpreter stopped the run after the instruction it ran last (its
// history entry the one before traceIndex): the run ends as after that instruction's pass.
[[gnu::noinline]] int stopAfterInterpreted(Machine& m, LoopState& s) {
    s.here = m.traceHistory.entries[(s.traceIndex - 1) & (TraceHistory::size - 1)];
    s.next = (s.here + 1) & 0x1FFF;
    s.word = static_cast<uint16_t>(m.engine.decoded[s.here & 0x3FF]);
    return endOfRun;
}

// One pass of the instruction loop while profiling: an instruction that executed is charged its own
// cycles (at most ownCycles; what the pass ran beyond them is the interrupt entry after it), a
// pass that executed nothing (asleep) goes to the cycles asleep.
[[gnu::always_inline]] inline void countPass(ExecutionProfile& p, uint32_t here, bool executed, uint32_t ownCycles,
                                             uint64_t passCycles) {
    if (!executed) {
        p.sleepCycles += passCycles;
        return;
    }
    uint32_t a = here & 0x3FF;
    uint64_t own = std::min<uint64_t>(ownCycles, passCycles);
    ++p.executions[a];
    p.cycles[a] += own;
    p.interruptCycles[a] += passCycles - own;
}

// Before an instruction: ends the run on a stop reason, records the address, fetches the word and
// tests the address breakpoints (Breaks: some are set for the run). A pass while asleep or stopped
// by a breakpoint executes nothing.
template <bool Breaks, bool Profiled>
[[gnu::always_inline]] inline int beginInstruction(Machine& m, LoopState& s) {
    Cpu& cpu = m.cpu;
    RunControl& run = m.run;
    if (run.stopReason != StopReason::None) return endOfRun;
    if (!cpu.sleeping && interpretWhileQuiet<Profiled>(m, s.traceIndex, cpu.pc)) [[unlikely]]
        return cycleOfInterpreted(m, s);
    if (run.stopReason != StopReason::None) [[unlikely]]
        return stopAfterInterpreted(m, s);
    s.here = cpu.pc;
    m.traceHistory.entries[s.traceIndex] = static_cast<uint16_t>(s.here);
    uint32_t decoded = m.engine.decoded[s.here & 0x3FF];
    s.word = static_cast<uint16_t>(decoded);
    if (Breaks && addressBreakpointHit(m, s.here)) {
        run.stopReason = StopReason::Memory;
        run.stopFlag = true;
        return executesNothing;
    }
    if (cpu.sleeping) return executesNothing;
    s.next = (s.here + 1) & 0x1FFF;
    cpu.pc = s.next;
    cpu.pclImageHeld = false;
    cpu.insnCycles = 1;
    return static_cast<int>(decoded >> 16);
}

// Asleep inside the quiet window nothing can happen before its end: the passes up to it are taken
// at once, each recording the sleeping address in the history as a pass does.
void sleepThroughWindow(Machine& m, LoopState& s) {
    RunControl& run = m.run;
    uint64_t passes = (m.cpu.quietEnd - run.runCycles) / m.cpu.insnCycles;
    run.runCycles += passes * m.cpu.insnCycles;
    uint64_t recorded = std::min<uint64_t>(passes, TraceHistory::size);
    for (uint64_t i = 0; i < recorded; ++i)
        m.traceHistory.entries[(s.traceIndex + i) & (TraceHistory::size - 1)] = static_cast<uint16_t>(s.here);
    s.traceIndex = static_cast<uint32_t>((s.traceIndex + passes) & (TraceHistory::size - 1));
}

// After the instruction: an abandoned one is put back to run again from its start; otherwise the
// history advances and the instruction's cycles run. Keys and ticks are handled between
// instructions; a hot key asks for pin processing. While profiling the pass's cycles go to the
// instruction that executed (an interrupt entry apart), or else to the cycles asleep.
template <bool Profiled>
[[gnu::always_inline]] inline void endInstruction(Machine& m, LoopState& s, bool executed) {
    Cpu& cpu = m.cpu;
    RunControl& run = m.run;
    if (run.stopFlag) {
        cpu.pc = s.here;
        cpu.regs[reg::PCL] = static_cast<uint8_t>(s.here);
        cpu.pclImageHeld = true;
        return;
    }
    s.traceIndex = (s.traceIndex + 1) & (TraceHistory::size - 1);
    uint64_t cyclesBefore = run.runCycles;
    uint32_t ownCycles = cpu.insnCycles;

    if (run.runCycles + cpu.insnCycles <= cpu.quietEnd) {
        run.runCycles += cpu.insnCycles;
        if (cpu.sleeping) [[unlikely]]
            sleepThroughWindow(m, s);
    } else {
        // The steps count these cycles themselves: a settle inside them (a reset's OPTION write, a
        // pin event) must not count them again.
        settleQuietCycles(m);
        cpu.quietOpen = false;
        for (uint32_t cycle = 0; cycle < cpu.insnCycles; ++cycle) runCycle(m);
        cpu.quietOpen = true;
        cpu.irqTaken = false;
        cpu.irqPending = false;
        openQuietWindow(m);
    }
    if (Profiled) countPass(m.profile, s.here, executed, ownCycles, run.runCycles - cyclesBefore);

    if (s.eventsPending->load(std::memory_order_acquire)) {
        if (Profiled && m.profile.flowCounted) foldFlowCounts(m.profile, m.engine.decodedFrom);  // a window may show them
        settleAndEndQuietWindow(m);
        cpu.storePclImage(s.next);  // the watch window may show it
        m.traceHistory.index = static_cast<uint16_t>(s.traceIndex);  // and the run history keep it
        if (m.pinLogOn) m.hooks.takePinLog(m);  // the observers are shown as they are now
        m.hooks.runEvents(m);
        if (run.pinChangeRequest) {
            run.pinChangeRequest = false;
            processPinChanges(m, PinChangeCause::Other);
        }
    }
}

// From one instruction to the next. While the quiet window lasts only the counting and the fetch
// are needed: the window is closed by SLEEP (the passes asleep go through endInstruction), by
// every stop reason an instruction sets and by a PCL write, so none of them needs a test here, and
// events wait for the window's end. Only
// instructions that jump, skip or return change the PC or their cycle count otherwise
// (PcChanges); after the others the next address is at hand and Cpu.insnCycles is still the 1 it
// was set to.
template <bool Breaks, bool PcChanges, bool Profiled>
[[gnu::always_inline]] inline int nextInstruction(Machine& m, LoopState& s) {
    Cpu& cpu = m.cpu;
    RunControl& run = m.run;
    uint64_t cycles = run.runCycles + (PcChanges ? cpu.insnCycles : 1);
    if (cycles <= cpu.quietEnd) [[likely]] {
        if (Profiled) countPass(m.profile, s.here, true, 2, cycles - run.runCycles);
        run.runCycles = cycles;
        s.traceIndex = (s.traceIndex + 1) & (TraceHistory::size - 1);
        s.here = PcChanges ? cpu.pc : s.next;
        // The interpreter takes over while its blocks fit the window; it may leave Cpu.insnCycles
        // at 2, which a pass stopped by a breakpoint keeps.
        bool interpreted = false;
        if (m.engine.activeBlocks()[s.here & 0x3FF].cycles <= cpu.quietEnd - cycles) {
            cpu.pc = s.here;
            if (interpretBlocks<Profiled>(m, s.traceIndex)) [[unlikely]]
                return cycleOfInterpreted(m, s);
            if (run.stopReason != StopReason::None) [[unlikely]]
                return stopAfterInterpreted(m, s);
            s.here = cpu.pc;
            interpreted = true;
        }
        m.traceHistory.entries[s.traceIndex] = static_cast<uint16_t>(s.here);
        uint32_t decoded = m.engine.decoded[s.here & 0x3FF];
        s.word = static_cast<uint16_t>(decoded);
        if (!Breaks || !addressBreakpointHit(m, s.here)) [[likely]] {
            s.next = (s.here + 1) & 0x1FFF;
            cpu.pc = s.next;
            if (PcChanges || interpreted) cpu.insnCycles = 1;
            return static_cast<int>(decoded >> 16);
        }
        run.stopReason = StopReason::Memory;
        run.stopFlag = true;
        return executesNothing;
    }
    endInstruction<Profiled>(m, s, true);
    return beginInstruction<Breaks, Profiled>(m, s);
}

// GCC merges the identical tails of the handlers (cross-jumping) into a few shared dispatch
// jumps, which undoes the threading; the loop is compiled without that merging, and without the
// global common subexpression pass, as GCC advises for computed gotos.
#if defined(__GNUC__) && !defined(__clang__)
#define KESTREL_THREADED_CODE [[gnu::optimize("no-crossjumping", "no-gcse")]]
#else
#define KESTREL_THREADED_CODE
#endif

// The instruction loop; Checked when register breakpoints are in force, Breaks when address
// breakpoints are set, Profiled while the profile counts (none changes while the run lasts). The
// dispatch is threaded: every handler ends with its own jump through the dispatch table to the
// next instruction's handler, so that the processor predicts each handler's successor on its own
// (one shared jump mispredicts on every change of instruction).
template <bool Checked, bool Breaks, bool Profiled>
KESTREL_THREADED_CODE void instructionLoop(Machine& m) {
    using namespace execute;
    static void* const targets[70] = {
        &&nop,    &&clear,  &&subwf,  &&decf,   &&iorwf,  &&andwf,  &&xorwf,  &&addwf,   // 0x00-0x07
        &&movf,   &&comf,   &&incf,   &&decfsz, &&rrf,    &&rlf,    &&swapf,  &&incfsz,  // 0x08-0x0F
        &&bcf,    &&bcf,    &&bcf,    &&bcf,    &&bsf,    &&bsf,    &&bsf,    &&bsf,     // 0x10-0x17
        &&btfsc,  &&btfsc,  &&btfsc,  &&btfsc,  &&btfss,  &&btfss,  &&btfss,  &&btfss,   // 0x18-0x1F
        &&call,   &&call,   &&call,   &&call,   &&call,   &&call,   &&call,   &&call,    // 0x20-0x27
        &&jump,   &&jump,   &&jump,   &&jump,   &&jump,   &&jump,   &&jump,   &&jump,    // 0x28-0x2F
        &&movlw,  &&movlw,  &&movlw,  &&movlw,  &&retlw,  &&retlw,  &&retlw,  &&retlw,   // 0x30-0x37
        &&iorlw,  &&andlw,  &&xorlw,  &&unassigned, &&sublw, &&sublw,  &&addlw,  &&addlw,   // 0x38-0x3F
        &&finish, &&nothing, &&movwf, &&returns, &&control, &&interpretedCycle,
    };
    LoopState s{0, 0, m.traceHistory.index, 0, m.eventsPending};

#define KESTREL_NEXT_INSTRUCTION() goto* targets[nextInstruction<Breaks, false, Profiled>(m, s)]
#define KESTREL_NEXT_AFTER_JUMP() goto* targets[nextInstruction<Breaks, true, Profiled>(m, s)]

    goto* targets[beginInstruction<Breaks, Profiled>(m, s)];
nop: KESTREL_NEXT_INSTRUCTION();
movwf: execute::movwf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
returns: execute::control<Checked>(m, s.word); KESTREL_NEXT_AFTER_JUMP();  // RETURN, RETFIE
control: execute::control<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();  // OPTION, SLEEP, CLRWDT, TRIS
clear: execute::clear<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
subwf: execute::subwf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
decf: execute::decf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
iorwf: execute::iorwf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
andwf: execute::andwf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
xorwf: execute::xorwf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
addwf: execute::addwf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
movf: execute::movf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
comf: execute::comf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
incf: execute::incf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
decfsz: execute::decfsz<Checked>(m, s.word); KESTREL_NEXT_AFTER_JUMP();
rrf: execute::rrf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
rlf: execute::rlf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
swapf: execute::swapf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
incfsz: execute::incfsz<Checked>(m, s.word); KESTREL_NEXT_AFTER_JUMP();
bcf: execute::bcf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
bsf: execute::bsf<Checked>(m, s.word); KESTREL_NEXT_INSTRUCTION();
btfsc: execute::btfsc<Checked>(m, s.word); KESTREL_NEXT_AFTER_JUMP();
btfss: execute::btfss<Checked>(m, s.word); KESTREL_NEXT_AFTER_JUMP();
call: execute::call(m, s.word); KESTREL_NEXT_AFTER_JUMP();
jump: execute::jump(m, s.word); KESTREL_NEXT_AFTER_JUMP();
movlw: execute::movlw(m, s.word); KESTREL_NEXT_INSTRUCTION();
retlw: execute::retlw(m, s.word); KESTREL_NEXT_AFTER_JUMP();
iorlw: execute::iorlw(m, s.word); KESTREL_NEXT_INSTRUCTION();
andlw: execute::andlw(m, s.word); KESTREL_NEXT_INSTRUCTION();
xorlw: execute::xorlw(m, s.word); KESTREL_NEXT_INSTRUCTION();
sublw: execute::sublw(m, s.word); KESTREL_NEXT_INSTRUCTION();
addlw: execute::addlw(m, s.word); KESTREL_NEXT_INSTRUCTION();
unassigned:  // 11 1011 xxxx xxxx
    KESTREL_NEXT_INSTRUCTION();
nothing:  // a pass that executes nothing: asleep, or stopped by an address breakpoint
    endInstruction<Profiled>(m, s, false);
    goto* targets[beginInstruction<Breaks, Profiled>(m, s)];
interpretedCycle:  // the cycle of a port write the interpreter ran
    endInstruction<Profiled>(m, s, true);
    goto* targets[beginInstruction<Breaks, Profiled>(m, s)];
finish:
    m.cpu.storePclImage(s.next);
    m.cpu.pclImageHeld = true;
    m.traceHistory.index = static_cast<uint16_t>(s.traceIndex);
    m.cpu.opcode = s.word;  // nothing reads the word while the loop runs
#undef KESTREL_NEXT_INSTRUCTION
#undef KESTREL_NEXT_AFTER_JUMP
}

// Kept out of line, so that the loops without counting stay as they were. The counting loops
// count what they run themselves per instruction, and hand blocks to the interpreter's and the
// pieces' counting forms as the other loops do.
[[gnu::noinline]] void profiledLoop(Machine& m, bool checked, bool breaks) {
    if (checked)
        breaks ? instructionLoop<true, true, true>(m) : instructionLoop<true, false, true>(m);
    else
        breaks ? instructionLoop<false, true, true>(m) : instructionLoop<false, false, true>(m);
}

}  // namespace

void settleQuietCycles(Machine& m) {
    Cpu& cpu = m.cpu;
    if (!cpu.quietOpen) return;
    uint64_t n = m.run.runCycles - cpu.quietStart;
    if (n == 0) return;
    // A stimulus's wave first: its RA4 edges see the TMR0 hold as it stood in their cycles.
    if (m.pinWave.next <= m.run.runCycles) advancePinWave(m, m.run.runCycles, cpu.quietStart);
    cpu.quietStart = m.run.runCycles;
    uint8_t opt = cpu.regs[reg::OPTION];
    uint64_t ratio = cpu.prescalerRatio;
    int shift = std::countr_zero(ratio);
    bool tmr0Clock = !(opt & option::T0CS) && !cpu.sleeping;
    // After a TMR0 write TMR0 holds for its first cycles (and the prescaler with it while it is
    // TMR0's); asleep the hold stands still.
    uint64_t held = cpu.sleeping ? 0 : std::min<uint64_t>(n, cpu.tmr0Inhibit);
    cpu.tmr0Inhibit = static_cast<uint16_t>(cpu.tmr0Inhibit - held);
    uint64_t counted = n - held;
    if (opt & option::PSA) {
        uint64_t total = cpu.prescalerCount + n;
        cpu.prescalerCount = static_cast<uint16_t>(total & (ratio - 1));
        if (cpu.wdtEnabled) cpu.wdtCounter = static_cast<uint32_t>(cpu.wdtCounter + (total >> shift));
        if (tmr0Clock) cpu.regs[reg::TMR0] = static_cast<uint8_t>(cpu.regs[reg::TMR0] + counted);
    } else {
        if (tmr0Clock) {
            uint64_t total = cpu.prescalerCount + counted;
            cpu.prescalerCount = static_cast<uint16_t>(total & (ratio - 1));
            cpu.regs[reg::TMR0] = static_cast<uint8_t>(cpu.regs[reg::TMR0] + (total >> shift));
        }
        if (cpu.wdtEnabled) cpu.wdtCounter = static_cast<uint32_t>(cpu.wdtCounter + n);
    }
    if (cpu.eeWriteTimer != 0) cpu.eeWriteTimer = static_cast<uint16_t>(cpu.eeWriteTimer - n);
}

void narrowQuietWindow(Machine& m) {
    Cpu& cpu = m.cpu;
    if (!cpu.quietOpen || cpu.quietEnd <= m.run.runCycles) return;
    bool wrapEnd;
    uint64_t end = m.run.runCycles + quietWindow(m, wrapEnd);
    // Where the window keeps its end, TMR0 no longer wraps after it.
    cpu.quietWrapEnd = end <= cpu.quietEnd && wrapEnd;
    cpu.quietEnd = std::min(end, cpu.quietEnd);
}

bool takeTimerWrap(Machine& m) {
    Cpu& cpu = m.cpu;
    settleQuietCycles(m);
    cpu.regs[reg::INTCON] |= intcon::T0IF;
    uint8_t ic = cpu.regs[reg::INTCON];
    bool entered = (ic & intcon::GIE) && interruptFlagged(cpu, ic);
    if (entered) {
        pushReturn(m);
        cpu.pc = 0x004;
        cpu.regs[reg::INTCON] = static_cast<uint8_t>(ic & ~intcon::GIE);
        m.run.runCycles += 2;
        settleQuietCycles(m);
    }
    // Keys and ticks are looked at where a window ends: the engine takes the next cycle.
    if (m.eventsPending->load(std::memory_order_acquire)) {
        cpu.quietStart = cpu.quietEnd = m.run.runCycles;
        cpu.quietWrapEnd = false;
    } else {
        openQuietWindow(m);
    }
    return entered;
}

bool runDueCycles(Machine& m, uint64_t insnStart) {
    Cpu& cpu = m.cpu;
    RunControl& run = m.run;
    uint64_t after = run.runCycles;
    run.runCycles = cpu.quietEnd;
    settleQuietCycles(m);
    cpu.quietOpen = false;
    cpu.insnCycles = static_cast<uint32_t>(after - insnStart);
    for (uint64_t cycle = cpu.quietEnd - insnStart; cycle < cpu.insnCycles; ++cycle) runCycle(m);
    cpu.quietOpen = true;
    bool entered = cpu.irqTaken;
    cpu.irqTaken = false;
    cpu.irqPending = false;
    if (m.eventsPending->load(std::memory_order_acquire)) {
        cpu.quietStart = cpu.quietEnd = run.runCycles;
        cpu.quietWrapEnd = false;
    } else {
        openQuietWindow(m);
    }
    return entered;
}

void Cpu::run(Machine& m) {
    beginRun(m);
    bool checked = m.run.regBreaksInForce != 0, breaks = m.run.tempBreakCount != 0;
    if (m.profile.on) [[unlikely]]
        profiledLoop(m, checked, breaks);
    else if (checked)
        breaks ? instructionLoop<true, true, false>(m) : instructionLoop<true, false, false>(m);
    else
        breaks ? instructionLoop<false, true, false>(m) : instructionLoop<false, false, false>(m);
    endRun(m);
}

}  // namespace kestrel

// The interpreter's decoder, the maps a run builds, and the block loop.
#include "cpu/interpreter.h"

#include <algorithm>

#include "cpu/cycle_steps.h"
#include "cpu/instruction_fields.h"
#include "cpu/instruction_table.h"
#include "cpu/machine.h"
#include "cpu/translator.h"

namespace kestrel {

namespace {

using namespace interp;

enum class Kind { Straight, Ending, Engine };

struct Decoded {
    Kind kind = Kind::Engine;
    uint8_t op = 0;  // StraightOp or EndingOp
    uint8_t operand = 0;
    uint8_t value = 0;
    uint16_t target = 0;
};

// General purpose registers and FSR: the same byte in both banks, plain reads and writes.
constexpr bool plainOperand(uint8_t f) { return f == reg::FSR || (f >= 0x0C && f <= 0x4F); }
constexpr bool portOperand(uint8_t f) { return f == reg::PORTA || f == reg::PORTB; }
// Operands whose reads the interpreter may take at run time, by bank (bankedReads); PCL never.
constexpr bool bankedReadable(uint8_t f) { return f != reg::PCL; }

Decoded straight(uint8_t op, uint8_t operand = 0, uint8_t value = 0) {
    return Decoded{Kind::Straight, op, operand, value, 0};
}
Decoded ending(uint8_t op, uint8_t operand = 0, uint8_t value = 0, uint16_t target = 0) {
    return Decoded{Kind::Ending, op, operand, value, target};
}

// The byte operations f,d of groups 0x02-0x0E (DECFSZ apart), in the order of their handlers:
// each has the forms plain to W, plain to f, banked to W.
constexpr int byteOpIndex(DispatchClass c) {
    constexpr int index[16] = {-1, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, -1, 9, 10, 11, -1};
    return index[static_cast<int>(c) & 15];
}

// Which instruction a word is comes from the instruction table (its handler group), so that the
// interpreter, the engine's handlers and the disassembler agree on every word.
Decoded decode(uint16_t word) {
    using D = DispatchClass;
    uint8_t f = insn::file(word);
    bool toFile = insn::toFile(word);
    uint8_t mask = static_cast<uint8_t>(bitTable[insn::bit(word)]);
    uint8_t k = insn::literal8(word);
    D c = decodeInstruction(word).dispatch;
    switch (c) {
    case D::Movwf:
        if (plainOperand(f)) return straight(MovwfP, f);
        if (f == reg::INTCON) return straight(MovwfI, f);
        if (f == reg::STATUS) return straight(MovwfS, f);
        if (f == reg::INDF) return straight(MovwfN, f);
        if (f == reg::TMR0) return straight(MovwfT, f);  // in bank 1 OPTION, the engine's
        if (f == reg::PCL) return ending(MovwfPcl, f);
        if (f == reg::PCLATH) return straight(MovwfH, f);
        if (portOperand(f)) return straight(f == reg::PORTA ? MovwfRA : MovwfRB, f);
        return {};
    case D::Returns: return word == 0x0008 ? ending(Return) : ending(Retfie, reg::INTCON);
    case D::Control: return {};                                            // OPTION ... TRIS 6
    case D::Nop:
    case D::Unassigned: return straight(Nop);
    case D::Clear:
        if (!toFile) return straight(Clrw);
        if (f == reg::INDF) return straight(ClrfN, f);
        if (f == reg::PCLATH) return straight(ClrfH, f);
        if (portOperand(f)) return straight(f == reg::PORTA ? ClrfRA : ClrfRB, f);
        return plainOperand(f) ? straight(ClrfP, f) : Decoded{};
    case D::Decfsz:
    case D::Incfsz: {
        uint8_t base = c == D::Decfsz ? DecfszPW : IncfszPW;
        if (plainOperand(f)) return ending(static_cast<uint8_t>(base + (toFile ? 1 : 0)), f);
        if (!toFile && bankedReadable(f)) return ending(static_cast<uint8_t>(base + 2), f);
        return {};
    }
    case D::Subwf:
    case D::Decf:
    case D::Iorwf:
    case D::Andwf:
    case D::Xorwf:
    case D::Addwf:
    case D::Movf:
    case D::Comf:
    case D::Incf:
    case D::Rrf:
    case D::Rlf:
    case D::Swapf: {
        uint8_t base = static_cast<uint8_t>(SubwfPW + 3 * byteOpIndex(c));
        if (plainOperand(f)) return straight(static_cast<uint8_t>(base + (toFile ? 1 : 0)), f);
        if (!toFile && bankedReadable(f)) return straight(static_cast<uint8_t>(base + 2), f);
        if (f == reg::INDF) return straight(IndirectF, f, static_cast<uint8_t>(byteOpIndex(c)));
        if (f == reg::PCL && toFile) return ending(PclF, f, static_cast<uint8_t>(byteOpIndex(c)));
        if (f == reg::PCLATH && toFile) return straight(PclathF, f, static_cast<uint8_t>(byteOpIndex(c)));
        return {};
    }
    case D::Bcf:
    case D::Bsf: {
        bool set = c == D::Bsf;
        if (plainOperand(f)) return straight(set ? BsfP : BcfP, f, mask);
        if (f == reg::PORTA) return straight(set ? BsfRA : BcfRA, f, mask);
        if (f == reg::PORTB) return straight(set ? BsfRB : BcfRB, f, mask);
        if (f == reg::STATUS) return straight(set ? BsfS : BcfS, f, mask);
        if (f == reg::INTCON) return straight(set ? BsfI : BcfI, f, mask);
        if (f == reg::INDF) return straight(set ? BsfN : BcfN, f, mask);
        if (f == reg::PCLATH) return straight(set ? BsfH : BcfH, f, mask);
        return {};
    }
    case D::Btfsc:
    case D::Btfss: {
        bool ifSet = c == D::Btfss;
        if (plainOperand(f)) return ending(ifSet ? BtfssP : BtfscP, f, mask);
        if (f == reg::STATUS) return ending(ifSet ? BtfssS : BtfscS, f, mask);
        if (bankedReadable(f)) return ending(ifSet ? BtfssB : BtfscB, f, mask);
        return {};
    }
    case D::Call: return ending(Call, 0, 0, insn::address11(word));
    case D::Goto: return ending(Goto, 0, 0, insn::address11(word));
    case D::Movlw: return straight(Movlw, 0, k);
    case D::Retlw: return ending(Retlw, 0, k);
    case D::Iorlw: return straight(Iorlw, 0, k);
    case D::Andlw: return straight(Andlw, 0, k);
    case D::Xorlw: return straight(Xorlw, 0, k);
    case D::Sublw: return straight(Sublw, 0, k);
    case D::Addlw: return straight(Addlw, 0, k);
    }
    return {};
}

}  // namespace

namespace {

// A straight handler's op, in either of its forms.
constexpr uint8_t straightOpOf(uint8_t handler) {
    return handler >= tailForm ? static_cast<uint8_t>(handler - tailForm) : handler;
}

// Links straight instructions into blocks, from the top down so that each finds the block that
// follows it; an entry whose cycles are neverCycles is left to the engine.
void linkBlocks(std::array<BlockEntry, programWords>& blocks) {
    for (int a = programWords - 1; a >= 0; --a) {
        BlockEntry& e = blocks[a];
        e.length = 1;
        if (e.handler >= firstEnding) continue;
        uint8_t op = straightOpOf(e.handler);
        // A block does not run past 0x3FF: the next PC there is 0x400, not 0.
        const BlockEntry* next = a + 1 < programWords ? &blocks[a + 1] : nullptr;
        if (next && next->cycles != neverCycles && next->length < maxBlock) {
            e.handler = op;
            e.length = static_cast<uint8_t>(next->length + 1);
            e.cycles = static_cast<uint16_t>(next->cycles + 1);
        } else {
            e.handler = static_cast<uint8_t>(tailForm + op);
            e.cycles = 1;
        }
    }
}

// The accesses (1 read, 2 write) an entry's instruction makes to its operand register.
uint8_t operandAccess(uint8_t handler) {
    if (handler >= firstEnding) {
        switch (handler - firstEnding) {
        case DecfszPF:
        case IncfszPF:
        case Retfie:
        case PclF: return 3;
        case MovwfPcl: return 2;
        case Goto:
        case Call:
        case Return:
        case Retlw:
        case Engine: return 0;
        default: return 1;
        }
    }
    uint8_t op = handler >= tailForm ? static_cast<uint8_t>(handler - tailForm) : handler;
    switch (op) {
    case Nop:
    case Clrw:
    case Movlw:
    case Iorlw:
    case Andlw:
    case Xorlw:
    case Sublw:
    case Addlw: return 0;
    case ClrfP:
    case ClrfRA:
    case ClrfRB:
    case MovwfP:
    case MovwfRA:
    case MovwfRB:
    case MovwfI:
    case MovwfS:
    case MovwfN:
    case MovwfT:
    case MovwfH:
    case ClrfH:
    case ClrfN: return 2;
    case BcfH:
    case BsfH:
    case PclathF:
    case IndirectF:
    case BcfN:
    case BsfN: return 3;
    case BcfP:
    case BsfP:
    case BcfRA:
    case BsfRA:
    case BcfRB:
    case BsfRB:
    case BcfS:
    case BsfS:
    case BcfI:
    case BsfI: return 3;
    default: return (op - SubwfPW) % 3 == 1 ? 3 : 1;  // the byte operations: to f, or to W
    }
}

}  // namespace

// Every instruction of the active blocks a block of its own: a straight one in its last form.
void makeSingleBlocks(EngineCache& engine) {
    const BlockEntry* from = engine.activeBlocks();
    for (int a = 0; a < programWords; ++a) {
        BlockEntry e = from[a];
        e.length = 1;
        if (e.handler < firstEnding) {
            e.handler = static_cast<uint8_t>(tailForm + straightOpOf(e.handler));
            e.cycles = 1;
        } else if (e.handler != engineHandler) {
            e.cycles = 2;
        }
        engine.singleBlocks[a] = e;
    }
    engine.singlesMade = engine.blocksMade;
    engine.singlesForRun = engine.blocksForRun;
    engine.singlesCurrent = true;
}

void decodeBlocks(const Cpu& cpu, EngineCache& engine) {
    ++engine.blocksMade;
    for (int a = 0; a < programWords; ++a) {
        Decoded d = decode(cpu.program[a] & 0x3FFF);
        BlockEntry& e = engine.blocks[a];
        e.operand = d.operand;
        e.value = d.value;
        e.target = d.target;
        switch (d.kind) {
        case Kind::Engine:
            e.handler = engineHandler;
            e.cycles = neverCycles;
            break;
        case Kind::Ending:
            e.handler = static_cast<uint8_t>(firstEnding + d.op);
            e.cycles = 2;
            break;
        case Kind::Straight:
            e.handler = d.op;
            e.cycles = 1;
            break;
        }
    }
    for (int a = 0; a + 1 < programWords; ++a) {
        BlockEntry& e = engine.blocks[a];
        const BlockEntry& next = engine.blocks[a + 1];
        bool bitTest = e.handler >= firstEnding + BtfscP && e.handler <= firstEnding + BtfssS;
        if (bitTest && next.handler == firstEnding + Goto && next.target == a) e.target = waitLoop;
    }
    linkBlocks(engine.blocks);
}

void prepareRunMaps(Machine& m) {
    const Cpu& cpu = m.cpu;
    EngineCache& engine = m.engine;
    // While the profile counts, the pieces count with it (a translation of their own).
    int64_t* const counts = m.profile.on ? m.profile.flowCounts.data() : nullptr;
    if (cpu.translate && (!engine.translationCurrent || engine.translationCounts != counts ||
                          engine.translationChipModel != cpu.chipModel)) {
        translateBlocks(engine.blocks, engine.translation, engine.translatedCode, counts, nullptr, cpu.chipModel);
        engine.translationCurrent = true;
        engine.translationCounts = counts;
        engine.translationChipModel = cpu.chipModel;
    }
    const RunControl& run = m.run;
    engine.breakMap.fill(0);
    int ranges = std::min<int>(run.tempBreakCount, RunControl::maxTempBreaks);
    for (int i = 0; i < ranges; ++i)
        for (uint32_t a = run.tempBreaks[i].from; a <= run.tempBreaks[i].to && a < programWords; ++a)
            engine.breakMap[a >> 6] |= 1ULL << (a & 63);
    bool watched = false;
    for (uint8_t bits : engine.regWatch) watched |= bits != 0;
    engine.blocksForRun = ranges != 0 || watched;
    if (!engine.blocksForRun) {
        if (engine.singlesForRun || engine.singlesMade != engine.blocksMade) engine.singlesCurrent = false;
        return;
    }
    // The run's blocks and their translation as kept for these breakpoints, or else made anew:
    // kept for blocks made the same from other breakpoints, or in the least recently used slot.
    int slot = -1, oldest = 0;
    for (int i = 0; i < EngineCache::runTranslationSlots && slot < 0; ++i) {
        const EngineCache::RunTranslation& t = engine.runTranslations[i];
        if (t.current && t.blocksMade == engine.blocksMade && t.breakMap == engine.breakMap &&
            t.regWatch == engine.regWatch && t.regTests == engine.regTests)
            slot = i;
        if (t.lastUsed < engine.runTranslations[oldest].lastUsed) oldest = i;
    }
    if (slot >= 0) {
        engine.runBlocks = engine.runTranslations[slot].from;
    } else {
        engine.runBlocks = engine.blocks;
        const std::array<uint8_t, 256>& watch = engine.regWatch;
        for (int a = 0; a < programWords; ++a) {
            BlockEntry& e = engine.runBlocks[a];
            uint8_t bits = operandAccess(e.handler);
            // In either bank, in any form of the access.
            uint8_t f = e.operand & 0x7F, f1 = static_cast<uint8_t>(f | 0x80);
            uint8_t w = watch[f] | watch[registerMap[f]] | watch[f1] | watch[registerMap[f1]];
            // An access through INDF may reach any register.
            if (f == reg::INDF && watched) w = 3;
            bool breaks = breakAt(engine, static_cast<uint32_t>(a));
            uint8_t watchedHandler = watchedForm(innerForm(e.handler));
            if (!breaks && (w & bits) != 0 && watchedHandler != innerForm(e.handler)) {
                // A plain register's access: where no test can match it runs as ever; where one
                // matches every time (CLRF's fixed value among them) it is the engine's; else it is
                // tested inline.
                const RegValueTest& t = engine.regTests[e.operand];
                uint8_t own = innerForm(e.handler);
                bool reads = (w & bits & 1) && !RegValueTest::never(t.readMask, t.readValue);
                bool writes = (w & bits & 2) && writeCanMatch(own, e.value, t.writeMask, t.writeValue);
                if (!reads && !writes) continue;
                bool everyTime = (reads && RegValueTest::always(t.readMask, t.readValue)) ||
                                 (writes && (RegValueTest::always(t.writeMask, t.writeValue) || own == ClrfP));
                if (!everyTime) {
                    e.handler = watchedHandler;  // linkBlocks gives a straight one its form
                    continue;
                }
            }
            if (breaks || (w & bits) != 0) {
                e.handler = engineHandler;
                e.cycles = neverCycles;
            }
        }
        linkBlocks(engine.runBlocks);
        for (int i = 0; i < EngineCache::runTranslationSlots && slot < 0; ++i) {
            const EngineCache::RunTranslation& t = engine.runTranslations[i];
            if (t.current && t.from == engine.runBlocks && t.regTests == engine.regTests) slot = i;
        }
        if (slot < 0) {
            slot = oldest;
            EngineCache::RunTranslation& t = engine.runTranslations[slot];
            t.from = engine.runBlocks;
            t.translated = false;
            t.current = true;
        }
        EngineCache::RunTranslation& t = engine.runTranslations[slot];
        t.blocksMade = engine.blocksMade;
        t.breakMap = engine.breakMap;
        t.regWatch = engine.regWatch;
        t.regTests = engine.regTests;
    }
    EngineCache::RunTranslation& t = engine.runTranslations[slot];
    engine.singlesCurrent = false;
    if (cpu.translate && (!t.translated || t.counts != counts || t.chipModel != cpu.chipModel)) {
        translateBlocks(engine.runBlocks, t.code, t.pieces, counts, engine.regTests.data(), cpu.chipModel);
        t.translated = true;
        t.counts = counts;
        t.chipModel = cpu.chipModel;
    }
    engine.runSlot = slot;
    t.lastUsed = ++engine.runTranslationUses;
}

namespace {

enum ByteOp { Sub, Dec, Ior, And, Xor, Add, Mov, Com, Inc, Rrf, Rlf, Swap };

// A byte operation on f and W with the flags in locals; the result is 8 bits. Z is kept as a value
// that is 0 exactly when the flag is set (the result itself), and read only where STATUS is.
template <int Op>
[[gnu::always_inline]] inline uint32_t byteOp(uint32_t f, uint32_t w, uint32_t& c, uint32_t& dc, uint32_t& zero) {
    uint32_t r;
    if constexpr (Op == Sub) {
        r = (f - w) & 0xFF;
        c = f >= w;
        dc = (f & 0x0F) >= (w & 0x0F);
    } else if constexpr (Op == Add) {
        r = f + w;
        c = r > 0xFF;
        dc = (f & 0x0F) + (w & 0x0F) > 0x0F;
        r &= 0xFF;
    } else if constexpr (Op == Dec) {
        r = (f - 1) & 0xFF;
    } else if constexpr (Op == Ior) {
        r = f | w;
    } else if constexpr (Op == And) {
        r = f & w;
    } else if constexpr (Op == Xor) {
        r = f ^ w;
    } else if constexpr (Op == Mov) {
        r = f;
    } else if constexpr (Op == Com) {
        r = ~f & 0xFF;
    } else if constexpr (Op == Inc) {
        r = (f + 1) & 0xFF;
    } else if constexpr (Op == Rrf) {
        r = (f >> 1) | (c << 7);
        c = f & 1;
    } else if constexpr (Op == Rlf) {
        r = ((f << 1) | c) & 0xFF;
        c = f >> 7;
    } else {
        r = ((f << 4) | (f >> 4)) & 0xFF;
    }
    if constexpr (Op != Rrf && Op != Rlf && Op != Swap) zero = r;
    return r;
}

// A byte operation f,d by its index (the order of ByteOp), for the operations through INDF.
[[gnu::always_inline]] inline uint32_t indirectByteOp(uint32_t index, uint32_t f, uint32_t w, uint32_t& c,
                                                      uint32_t& dc, uint32_t& zero) {
    switch (index) {
    case Sub: return byteOp<Sub>(f, w, c, dc, zero);
    case Dec: return byteOp<Dec>(f, w, c, dc, zero);
    case Ior: return byteOp<Ior>(f, w, c, dc, zero);
    case And: return byteOp<And>(f, w, c, dc, zero);
    case Xor: return byteOp<Xor>(f, w, c, dc, zero);
    case Add: return byteOp<Add>(f, w, c, dc, zero);
    case Mov: return byteOp<Mov>(f, w, c, dc, zero);
    case Com: return byteOp<Com>(f, w, c, dc, zero);
    case Inc: return byteOp<Inc>(f, w, c, dc, zero);
    case Rrf: return byteOp<Rrf>(f, w, c, dc, zero);
    case Rlf: return byteOp<Rlf>(f, w, c, dc, zero);
    default: return byteOp<Swap>(f, w, c, dc, zero);
    }
}

// What a read of a port gives (the port read behaviour without its stores): with Cpu.readUsesTris
// output pins read their latch and input pins their input bit, else every bit is the input bit.
// allInputs is 0xFF without Cpu.readUsesTris, else 0: the bits that read their input whatever TRIS
// says.
[[gnu::always_inline]] inline uint32_t portValue(const Cpu& cpu, uint32_t port, uint32_t allInputs) {
    uint32_t latch = cpu.regs[reg::PORTA + port];
    uint32_t fromInputs = cpu.regs[reg::TRISA + port] | allInputs;
    return latch ^ ((latch ^ cpu.pinInputs[port]) & fromInputs);
}

// What BCF and BSF on a port read: the port in bank 0, its TRIS register in bank 1.
[[gnu::always_inline]] inline uint32_t portOrTris(const Cpu& cpu, uint32_t port, uint32_t bank, uint32_t allInputs) {
    return bank != 0 ? cpu.regs[reg::TRISA + port] : portValue(cpu, port, allInputs);
}

// The cold paths of the block loop, out of its way so that its handlers stay small.

// A port write whose pin watchers must see it: the machine as the engine shows it in the middle of
// the instruction (the next PC, W, STATUS, the cycles before it), then the write and the stages.
// True when a stage closed the quiet window (quietEnd no longer what the blocks run to) or stopped
// the run.
[[gnu::noinline]] bool watchedPortWrite(Machine& m, uint32_t port, uint32_t value, uint64_t runCycles,
                                        uint32_t nextPc, uint32_t w, uint32_t status, uint64_t quietEnd) {
    Cpu& cpu = m.cpu;
    m.run.runCycles = runCycles;
    cpu.pc = nextPc;
    cpu.w = static_cast<uint8_t>(w);
    cpu.regs[reg::STATUS] = static_cast<uint8_t>(status);
    cpu.insnCycles = 1;
    portWrite(m, static_cast<uint8_t>(port), static_cast<uint8_t>(value));
    return cpu.quietEnd != quietEnd || m.run.stopReason != StopReason::None;
}

// MOVWF TMR0 in bank 0, with runCycles the cycles before it: the write and its hold, and the window
// narrowed to the new count's wrap (tmr0Write).
[[gnu::noinline]] void writeTmr0(Machine& m, uint32_t value, uint64_t runCycles) {
    m.run.runCycles = runCycles;
    tmr0Write(m, static_cast<uint8_t>(value));
}

// The passes of a wait loop (a bit test at pc falling through to a GOTO back to it, three cycles a
// pass) counted at once: all but the last three of those the budget covers, with the ring's worth
// of their history entries. Returns the budget and the history index after them.
struct AfterPasses {
    int64_t budget;
    uint32_t traceIndex;
};
[[gnu::noinline]] AfterPasses skipWaitingPasses(int64_t budget, uint32_t ti, uint16_t* trace, uint32_t pc) {
    constexpr uint32_t traceMask = TraceHistory::size - 1;
    int64_t passes = budget / 3 - 3;
    budget -= 3 * passes;
    int64_t shown = std::min<int64_t>(passes, TraceHistory::size / 2);
    ti = static_cast<uint32_t>(ti + 2 * (passes - shown)) & traceMask;
    for (int64_t i = 0; i < shown; ++i) {
        ti = (ti + 1) & traceMask;
        trace[ti] = static_cast<uint16_t>(pc + 1);
        ti = (ti + 1) & traceMask;
        trace[ti] = static_cast<uint16_t>(pc);
    }
    return {budget, ti};
}

// The handlers' work, each piece inlined into the block loop.

// An INTCON write of the program leaves the quiet window as it was unless the new value lets an
// interrupt in (GIE with an enabled flag) or clears RBIF while an RB change waits to set it again;
// those writes are the engine's, which ends the window.
[[gnu::always_inline]] inline bool intconWriteQuiet(const Cpu& cpu, uint32_t value) {
    if ((value & intcon::GIE) && interruptFlagged(cpu, value)) return false;
    return (value & intcon::RBIF) || !((cpu.rbChangeRef ^ cpu.pinInputs[1]) & cpu.regs[reg::TRISB] & 0xF0);
}

// What a call of interpretBlocks works with, fixed while it runs.
struct BlockRunSettings {
    uint64_t quietEnd;  // the runCycles value the window ends at; the budget counts down to it
    // The run's pieces by address, or null: pieces take GOTO and CALL targets as the words' own
    // addresses, so they run only while PCLATH bits 4-3 are clear (a PCLATH write here or in a
    // piece that sets them takes the pieces away until one clears them).
    const void* const* code;
    uint32_t allInputs;  // 0xFF without Cpu.readUsesTris, else 0 (see portValue)
    bool wrapEnd;  // Cpu.quietWrapEnd: the window ends before a TMR0 wrap the blocks may run into
};

[[gnu::always_inline]] inline BlockRunSettings blockRunSettings(const Machine& m) {
    const Cpu& cpu = m.cpu;
    bool pieces = cpu.translate && (cpu.regs[reg::PCLATH] & 0x18) == 0;
    return BlockRunSettings{
        cpu.quietEnd,
        pieces ? m.engine.activeCode() : nullptr,
        cpu.readUsesTris ? 0u : 0xFFu,
        cpu.quietWrapEnd,
    };
}

// STATUS as the program reads it: the image's upper bits, with C, DC and Z from the locals (zero
// is 0 exactly while Z is set).
[[gnu::always_inline]] inline uint32_t statusOf(const uint8_t* regs, uint32_t c, uint32_t dc, uint32_t zero) {
    return (regs[reg::STATUS] & 0xF8u) | c | dc << 1 | static_cast<uint32_t>(zero == 0) << 2;
}

// BCF and BSF on STATUS write value: TO and PD keep their bits, the flags and the bank follow.
[[gnu::always_inline]] inline void writeStatusBit(uint8_t* regs, uint32_t value, uint32_t& c, uint32_t& dc,
                                                  uint32_t& zero, uint32_t& bank) {
    constexpr uint32_t kept = status::TO | status::PD;
    regs[reg::STATUS] = static_cast<uint8_t>((regs[reg::STATUS] & kept) | (value & ~kept));
    c = regs[reg::STATUS] & 1;
    dc = (regs[reg::STATUS] >> 1) & 1;
    zero = ~regs[reg::STATUS] & status::Z;
    bank = (regs[reg::STATUS] & status::RP0) << 2;
}

// A banked operand read at run time, at the address with the bank bit: the image, STATUS with the
// flags in locals, the plain register INDF reaches, or the port read behaviour (the latch takes the
// value read, unless the chip model is on, which reads port A bits 7-5 as 0 instead; a read of
// port B ends an RB change mismatch). False, with nothing read, when it takes the register
// behaviour, which is the engine's.
[[gnu::always_inline]] inline bool readBanked(Cpu& cpu, const BlockRunSettings& s, uint32_t address, uint32_t& v,
                                              uint32_t c, uint32_t dc, uint32_t zero) {
    uint16_t kind = bankedReads[address];
    if (!(kind & (readImage | readPort | readStatus | readIndirect))) return false;
    if (kind & readImage) {
        v = cpu.regs[kind & 0xFF];
        return true;
    }
    if (kind & readStatus) {
        v = statusOf(cpu.regs.data(), c, dc, zero);
        return true;
    }
    if (kind & readIndirect) {
        uint8_t t;
        if (!indirectTarget(cpu, t)) return false;
        v = cpu.regs[t];
        return true;
    }
    uint32_t port = (kind & 0xFF) - reg::PORTA;
    v = portValue(cpu, port, s.allInputs);
    if (!cpu.chipModel) [[likely]]
        cpu.regs[reg::PORTA + port] = static_cast<uint8_t>(v);
    else if (port == 0)
        v &= 0x1F;
    if (port == 1) cpu.rbChangeRef = cpu.pinInputs[1];
    return true;
}

// A PCLATH write of the program, with the pieces to run while its bits 4-3 are clear (none while
// the window's last cycles run one instruction at a time).
[[gnu::always_inline]] inline void writePclath(uint8_t* regs, uint32_t value, BlockRunSettings& s,
                                               const void* const* code, bool stepping) {
    regs[reg::PCLATH] = static_cast<uint8_t>(value & 0x1F);
    if (!stepping) s.code = value & 0x18 ? nullptr : code;
}

// An INTCON write of the program: stored when the quiet window survives it, else (false) left to
// the engine untouched.
[[gnu::always_inline]] inline bool writeIntconQuiet(Cpu& cpu, uint32_t value) {
    if (!intconWriteQuiet(cpu, value)) return false;
    cpu.regs[reg::INTCON] = static_cast<uint8_t>(value);
    return true;
}

// How a port write in a block went.
enum class PortWriteDone { Written, ToEngine, CycleLeft };

// A port write in a block, by the instruction at pc (its entry e), with budget and the cycles of
// the rest of e's block left to the window's end. Bank 1 reaches TRISA or TRISB: a write no
// watcher can see is done at once (trisWriteUnseen), any other is the engine's. A port write that
// no pin watcher can see is done at once (portWriteUnseen), and so is an edge the one watcher
// answered (edgeAnswered); otherwise the stages run with the machine as the engine would show it
// in the middle of the instruction
// (Cpu.pc at the next address, the cycles before this one counted); when a stage or the chip
// model's settling closes the quiet window or stops the run, the instruction has run and its
// cycle is left to the engine's per-cycle steps (CycleLeft).
// The rest of writePort, out of the block loop's way: a TRIS write, an answered edge, the stages.
[[gnu::noinline]] PortWriteDone writePortSeen(Machine& m, const BlockRunSettings& s, uint32_t port, uint32_t value,
                                              uint32_t bank, uint64_t cyclesBefore, uint32_t pc, uint32_t w,
                                              uint32_t c, uint32_t dc, uint32_t zero) {
    const uint32_t latch = value & (port == 0 ? 0x1Fu : 0xFFu);
    if (bank != 0) return trisWriteUnseen(m, port, latch) ? PortWriteDone::Written : PortWriteDone::ToEngine;
    if (edgeAnswered(m, port, latch, cyclesBefore)) return PortWriteDone::Written;
    uint32_t status = statusOf(m.cpu.regs.data(), c, dc, zero);
    if (watchedPortWrite(m, port, value, cyclesBefore, (pc + 1) & 0x1FFF, w, status, s.quietEnd))
        return PortWriteDone::CycleLeft;
    return PortWriteDone::Written;
}

[[gnu::always_inline]] inline PortWriteDone writePort(Machine& m, const BlockRunSettings& s, uint32_t port,
                                                      uint32_t value, uint32_t bank, int64_t budget,
                                                      const BlockEntry& e, uint32_t pc, uint32_t w,
                                                      uint32_t c, uint32_t dc, uint32_t zero) {
    auto cyclesBefore = [&] { return s.quietEnd - static_cast<uint64_t>(budget) - e.cycles; };
    if (bank == 0 && portWriteUnseen(m, port, value & (port == 0 ? 0x1Fu : 0xFFu), cyclesBefore)) [[likely]]
        return PortWriteDone::Written;
    return writePortSeen(m, s, port, value, bank, cyclesBefore(), pc, w, c, dc, zero);
}

// CALL's push and the pop of RETURN, RETLW and RETFIE, once the stack check has let them run.
[[gnu::always_inline]] inline void pushReturnAddress(Cpu& cpu, uint32_t address) {
    cpu.stack[cpu.stackIndex] = static_cast<uint16_t>(address);
    cpu.stackIndex = (cpu.stackIndex + 1) & (stackSlots - 1);
    if (++cpu.stackDepth > cpu.stackMax) cpu.stackMax = cpu.stackDepth;
}
[[gnu::always_inline]] inline uint32_t popReturnAddress(Cpu& cpu) {
    cpu.stackIndex = (cpu.stackIndex - 1) & (stackSlots - 1);
    if (--cpu.stackDepth > cpu.stackMax) cpu.stackMax = cpu.stackDepth;
    return cpu.stack[cpu.stackIndex];
}
// The stack check stops a push onto a full stack and a pop from an empty one: the engine's.
[[gnu::always_inline]] inline bool pushWouldStop(const Cpu& cpu) {
    return cpu.stackCheck && cpu.stackDepth >= stackSlots;
}
[[gnu::always_inline]] inline bool popWouldStop(const Cpu& cpu) { return cpu.stackCheck && cpu.stackDepth == 0; }

// Cpu.insnCycles as the last instruction run left it, from its history entry: 1 after a straight
// instruction and after a skip that did not skip, else 2.
[[gnu::always_inline]] inline uint32_t lastInstructionCycles(const BlockEntry* blocks, const uint16_t* trace,
                                                             uint32_t ti, uint32_t pc) {
    uint32_t last = trace[(ti - 1) & (TraceHistory::size - 1)];
    uint8_t handler = blocks[last & 0x3FF].handler;
    // The skips, and the endings after Engine: the watched forms of skips.
    bool skip = handler >= firstEnding + DecfszPW && handler != firstEnding + Engine;
    return handler < firstEnding || (skip && pc == ((last + 1) & 0x1FFF)) ? 1 : 2;
}

}  // namespace

// GCC would merge the handlers' identical dispatch tails into a few shared jumps (see run.cpp).
#if defined(__GNUC__) && !defined(__clang__)
#define KESTREL_THREADED_CODE [[gnu::optimize("no-crossjumping", "no-gcse")]]
#else
#define KESTREL_THREADED_CODE
#endif

// The block loop. Its state is in locals: pc, the history index ti, W, C, DC, zero (0 exactly
// while Z is set), the bank offset, the budget (cycles left to the window's end, the current block
// already taken from it) and e, the entry of the instruction at pc. The dispatch is threaded: each
// handler ends with its own jump through targets to the next one. A straight instruction has two
// handlers, L_ inside a block (the next entry is the next address) and T_ for the last of a block
// (the next block's head tests the budget); the instructions that end blocks have one, L_.
// Profiled: the flow counts of the profile (profile.h) are kept, in the handlers that jump, the
// skips, where the blocks are entered and where they stop.
template <bool Profiled>
KESTREL_THREADED_CODE bool interpretBlocks(Machine& m, uint32_t& traceIndex) {
#define KESTREL_LABEL(name) &&L_##name,
#define KESTREL_TAIL_LABEL(name) &&T_##name,
#define KESTREL_WATCHED_LABEL(name) &&L_Watched##name,
#define KESTREL_WATCHED_TAIL_LABEL(name) &&T_Watched##name,
    static void* const targets[] = {
        KESTREL_STRAIGHT_OPS(KESTREL_LABEL) KESTREL_WATCHABLE_STRAIGHT_OPS(KESTREL_WATCHED_LABEL)
            KESTREL_STRAIGHT_OPS(KESTREL_TAIL_LABEL) KESTREL_WATCHABLE_STRAIGHT_OPS(KESTREL_WATCHED_TAIL_LABEL)
                KESTREL_ENDING_OPS(KESTREL_LABEL) KESTREL_WATCHABLE_ENDING_OPS(KESTREL_WATCHED_LABEL)};
#undef KESTREL_LABEL
#undef KESTREL_TAIL_LABEL
#undef KESTREL_WATCHED_LABEL
#undef KESTREL_WATCHED_TAIL_LABEL
    static_assert(sizeof targets / sizeof targets[0] == firstEnding + endingOps);

    Cpu& cpu = m.cpu;
    const EngineCache& engine = m.engine;
    uint8_t* const regs = cpu.regs.data();
    uint16_t* const trace = m.traceHistory.entries.data();
    const BlockEntry* blocks = engine.activeBlocks();
    BlockRunSettings s = blockRunSettings(m);
    // The pieces, to run while PCLATH bits 4-3 are clear.
    const void* const* const code = cpu.translate ? engine.activeCode() : nullptr;
    constexpr uint32_t traceMask = TraceHistory::size - 1;
    bool cyclePending = false;
    int64_t* const counts = m.profile.flowCounts.data();
    if constexpr (Profiled) m.profile.flowCounted = true;
    const RegValueTest* const tests = engine.regTests.data();

    uint32_t pc = cpu.pc;
    uint32_t ti = traceIndex;
    uint32_t w = cpu.w;
    uint32_t c = regs[reg::STATUS] & 1, dc = (regs[reg::STATUS] >> 1) & 1, zero = ~regs[reg::STATUS] & status::Z;
    uint32_t bank = cpu.bankOffset;
    int64_t budget = static_cast<int64_t>(s.quietEnd - m.run.runCycles);
    const BlockEntry* e;
    // The bookkeeping of the cold paths below is volatile: kept in memory and touched only where
    // those paths run, so that it takes no host register from the handlers.
    // The budget when the loop began, or INT64_MAX once it no longer tells whether anything ran.
    volatile int64_t startBudget = budget;
    // The last cycles of a window that ends at a TMR0 wrap run one instruction at a time
    // (stepping, on the single blocks), the one in whose cycles TMR0 wraps with the window's end
    // moved far off (crossed), so that the next head finds the budget short and takes the wrap.
    constexpr int64_t crossingOffset = int64_t{1} << 30;
    volatile bool stepping = false, crossed = false;
    volatile uint64_t crossStart = 0;
    // The history entry after the crossing instruction as it was before the instruction wrote it.
    volatile uint16_t crossedTrace = 0;
    // After an interrupt entry: the budget then, and the cycles of the pass that entered, which
    // Cpu.insnCycles keeps while nothing has run since.
    volatile int64_t entryBudget = INT64_MIN;
    volatile uint32_t entryCycles = 0;

// The control flow between handlers. NEXT: on to the next instruction of the block, whose entry
// follows. HEAD: at a block's first instruction, which runs when the budget covers the block,
// translated when it has a piece. JUMP: to the block at an address; TAIL: to the block after this
// instruction. ENGINE: the instruction needs the engine; nothing of it has run, and the rest of its
// block is given back.
#define KESTREL_NEXT()                         \
    do {                                       \
        ti = (ti + 1) & traceMask;             \
        ++pc;                                  \
        ++e;                                   \
        trace[ti] = static_cast<uint16_t>(pc); \
        goto* targets[e->handler];             \
    } while (0)
#define KESTREL_HEAD()                                                                          \
    do {                                                                                        \
        e = &blocks[pc & 0x3FF];                                                                \
        if (e->cycles > budget) goto budgetShort;                                               \
        budget -= e->cycles;                                                                    \
        if (s.code != nullptr && pc < programWords && s.code[pc] != nullptr) goto translated;   \
        goto* targets[e->handler];                                                              \
    } while (0)
#define KESTREL_JUMP(address)                  \
    do {                                       \
        ti = (ti + 1) & traceMask;             \
        pc = (address);                        \
        trace[ti] = static_cast<uint16_t>(pc); \
        KESTREL_HEAD();                        \
    } while (0)
// The flow counts: control comes to an address other than from the address before it.
#define KESTREL_COUNT_ENTRY(address, n)                                               \
    do {                                                                              \
        if constexpr (Profiled) counts[(address) & 0x3FF] += static_cast<int64_t>(n); \
    } while (0)
#define KESTREL_JUMP_COUNTED(address)       \
    do {                                    \
        uint32_t jumpTarget = (address);    \
        KESTREL_COUNT_ENTRY(jumpTarget, 1); \
        KESTREL_JUMP(jumpTarget);           \
    } while (0)
// On to the next address; past 0x3FF that is address 0 again, which the profile counts as entered.
#define KESTREL_TAIL()                                                      \
    do {                                                                    \
        if (Profiled && ((pc + 1) & 0x3FF) == 0) KESTREL_COUNT_ENTRY(0, 1); \
        KESTREL_JUMP((pc + 1) & 0x1FFF);                                    \
    } while (0)
#define KESTREL_ENGINE()     \
    do {                     \
        budget += e->cycles; \
        goto leave;          \
    } while (0)
// A skip: its cycle was counted with the block, and is given back when it does not skip.
#define KESTREL_SKIP_TAKEN()                                                           \
    do {                                                                               \
        if constexpr (Profiled) ++counts[ExecutionProfile::skipsTaken + (pc & 0x3FF)]; \
        KESTREL_JUMP_COUNTED((pc + 2) & 0x3FF);                                        \
    } while (0)
#define KESTREL_SKIP_IF(condition)           \
    do {                                     \
        if (condition) KESTREL_SKIP_TAKEN(); \
        ++budget;                            \
        KESTREL_TAIL();                      \
    } while (0)
// BTFSC and BTFSS: as a skip, and where the test falls through to a GOTO back to it, every pass of
// that loop finds the same bit until the quiet window ends (nothing in it writes anything): while
// the budget covers four passes (three cycles each) or more, all but the last three are counted at
// once (skipWaitingPasses).
#define KESTREL_TEST_SKIP_IF(condition)                                                       \
    do {                                                                                      \
        if (condition) KESTREL_SKIP_TAKEN();                                                  \
        ++budget;                                                                             \
        if (e->target == waitLoop && budget >= 12 && e[1].handler == firstEnding + Goto &&    \
            e[1].target == pc && (regs[reg::PCLATH] & 0x18) == 0) [[unlikely]] {              \
            AfterPasses after = skipWaitingPasses(budget, ti, trace, pc);                     \
            KESTREL_COUNT_ENTRY(pc, (budget - after.budget) / 3); /* each pass's GOTO back */ \
            budget = after.budget;                                                            \
            ti = after.traceIndex;                                                            \
        }                                                                                     \
        KESTREL_TAIL();                                                                       \
    } while (0)
// The two handlers of a straight instruction, and the three forms of a byte operation f,d: plain
// register to W, plain register to f, banked operand to W.
#define KESTREL_STRAIGHT(name, ...) \
    L_##name : { __VA_ARGS__ }      \
    KESTREL_NEXT();                 \
    T_##name : { __VA_ARGS__ }      \
    KESTREL_TAIL();
#define KESTREL_BYTE_OPS(Name, Op)                                                                            \
    KESTREL_STRAIGHT(Name##PW, w = byteOp<Op>(regs[e->operand], w, c, dc, zero);)                             \
    KESTREL_STRAIGHT(Name##PF,                                                                                \
                     regs[e->operand] = static_cast<uint8_t>(byteOp<Op>(regs[e->operand], w, c, dc, zero));) \
    KESTREL_STRAIGHT(Name##BW, uint32_t v; if (!readBanked(cpu, s, bank | e->operand, v, c, dc, zero)) KESTREL_ENGINE();   \
                     w = byteOp<Op>(v, w, c, dc, zero);)
// A port write in a straight handler (writePort), then what the instruction does after it.
#define KESTREL_PORT_WRITE_THEN(port, value, after)                                                     \
    switch (writePort(m, s, port, value, bank, budget, *e, pc, w, c, dc, zero)) {                        \
    case PortWriteDone::Written: after; break;                                                          \
    case PortWriteDone::ToEngine: KESTREL_ENGINE();                                                     \
    case PortWriteDone::CycleLeft: after; goto cycleLeft;                                               \
    }
#define KESTREL_PORT_WRITE(port, value) KESTREL_PORT_WRITE_THEN(port, value, )

    trace[ti] = static_cast<uint16_t>(pc);
    KESTREL_COUNT_ENTRY(pc, 1);
    KESTREL_HEAD();

    KESTREL_STRAIGHT(Nop, )
    KESTREL_STRAIGHT(Clrw, w = 0; zero = 0;)
    KESTREL_STRAIGHT(ClrfP, regs[e->operand] = 0; zero = 0;)
    KESTREL_STRAIGHT(MovwfP, regs[e->operand] = static_cast<uint8_t>(w);)
    KESTREL_STRAIGHT(MovwfRA, KESTREL_PORT_WRITE(0, w))
    KESTREL_STRAIGHT(MovwfRB, KESTREL_PORT_WRITE(1, w))
    KESTREL_STRAIGHT(Movlw, w = e->value;)
    KESTREL_STRAIGHT(Iorlw, w |= e->value; zero = w;)
    KESTREL_STRAIGHT(Andlw, w &= e->value; zero = w;)
    KESTREL_STRAIGHT(Xorlw, w ^= e->value; zero = w;)
    KESTREL_STRAIGHT(Sublw, w = byteOp<Sub>(e->value, w, c, dc, zero);)
    KESTREL_STRAIGHT(Addlw, w = byteOp<Add>(e->value, w, c, dc, zero);)
    KESTREL_STRAIGHT(BcfP, regs[e->operand] &= static_cast<uint8_t>(~e->value);)
    KESTREL_STRAIGHT(BsfP, regs[e->operand] |= e->value;)
    // BCF and BSF on a port read the port (the latch takes the value read) and write the latch; in
    // bank 1 they read and write the TRIS register.
    KESTREL_STRAIGHT(BcfRA, KESTREL_PORT_WRITE(0, portOrTris(cpu, 0, bank, s.allInputs) & ~uint32_t{e->value}))
    KESTREL_STRAIGHT(BsfRA, KESTREL_PORT_WRITE(0, portOrTris(cpu, 0, bank, s.allInputs) | e->value))
    KESTREL_STRAIGHT(BcfRB, KESTREL_PORT_WRITE(1, portOrTris(cpu, 1, bank, s.allInputs) & ~uint32_t{e->value}))
    KESTREL_STRAIGHT(BsfRB, KESTREL_PORT_WRITE(1, portOrTris(cpu, 1, bank, s.allInputs) | e->value))
    KESTREL_STRAIGHT(BcfS, writeStatusBit(regs, statusOf(regs, c, dc, zero) & ~uint32_t{e->value}, c, dc, zero, bank);)
    KESTREL_STRAIGHT(BsfS, writeStatusBit(regs, statusOf(regs, c, dc, zero) | e->value, c, dc, zero, bank);)
    KESTREL_STRAIGHT(BcfI, if (!writeIntconQuiet(cpu, regs[reg::INTCON] & ~uint32_t{e->value})) KESTREL_ENGINE();)
    KESTREL_STRAIGHT(BsfI, if (!writeIntconQuiet(cpu, regs[reg::INTCON] | e->value)) KESTREL_ENGINE();)
    KESTREL_STRAIGHT(MovwfI, if (!writeIntconQuiet(cpu, w & 0xFF)) KESTREL_ENGINE();)
    KESTREL_BYTE_OPS(Subwf, Sub)
    KESTREL_BYTE_OPS(Decf, Dec)
    KESTREL_BYTE_OPS(Iorwf, Ior)
    KESTREL_BYTE_OPS(Andwf, And)
    KESTREL_BYTE_OPS(Xorwf, Xor)
    KESTREL_BYTE_OPS(Addwf, Add)
    KESTREL_BYTE_OPS(Movf, Mov)
    KESTREL_BYTE_OPS(Comf, Com)
    KESTREL_BYTE_OPS(Incf, Inc)
    KESTREL_BYTE_OPS(Rrf, Rrf)
    KESTREL_BYTE_OPS(Rlf, Rlf)
    KESTREL_BYTE_OPS(Swapf, Swap)
    KESTREL_STRAIGHT(MovwfS, writeStatusBit(regs, w, c, dc, zero, bank);)
    // Through INDF, where FSR selects a plain register.
    KESTREL_STRAIGHT(IndirectF, uint8_t t; if (!indirectTarget(cpu, t)) KESTREL_ENGINE();
                     regs[t] = static_cast<uint8_t>(indirectByteOp(e->value, regs[t], w, c, dc, zero));)
    KESTREL_STRAIGHT(MovwfN, uint8_t t; if (!indirectTarget(cpu, t)) KESTREL_ENGINE(); regs[t] = static_cast<uint8_t>(w);)
    KESTREL_STRAIGHT(ClrfN, uint8_t t; if (!indirectTarget(cpu, t)) KESTREL_ENGINE(); regs[t] = 0; zero = 0;)
    KESTREL_STRAIGHT(BcfN, uint8_t t; if (!indirectTarget(cpu, t)) KESTREL_ENGINE();
                     regs[t] &= static_cast<uint8_t>(~e->value);)
    KESTREL_STRAIGHT(BsfN, uint8_t t; if (!indirectTarget(cpu, t)) KESTREL_ENGINE(); regs[t] |= e->value;)
    // MOVWF TMR0: the window may end sooner, at the new count's wrap; where it ends inside the rest of
    // the block, the write's cycle is left to the engine. Not as the instruction a wrap falls in.
    // PCLATH (five bits; the byte operations to f by their index): the pieces run only while its
    // bits 4-3 are clear.
    KESTREL_STRAIGHT(MovwfH, writePclath(regs, w, s, code, stepping);)
    KESTREL_STRAIGHT(ClrfH, writePclath(regs, 0, s, code, stepping); zero = 0;)
    KESTREL_STRAIGHT(BcfH, writePclath(regs, regs[reg::PCLATH] & ~uint32_t{e->value}, s, code, stepping);)
    KESTREL_STRAIGHT(BsfH, writePclath(regs, regs[reg::PCLATH] | e->value, s, code, stepping);)
    KESTREL_STRAIGHT(PclathF, writePclath(regs, indirectByteOp(e->value, regs[reg::PCLATH], w, c, dc, zero), s,
                                          code, stepping);)
    KESTREL_STRAIGHT(MovwfT, if (bank != 0 || crossed) KESTREL_ENGINE();
                     uint64_t before = s.quietEnd - static_cast<uint64_t>(budget) - e->cycles;
                     writeTmr0(m, w, before); s.quietEnd = cpu.quietEnd; s.wrapEnd = cpu.quietWrapEnd;
                     budget = static_cast<int64_t>(s.quietEnd - before) - e->cycles;
                     startBudget = INT64_MAX;  // an instruction has run, whatever the budget says
                     if (budget < 0) goto cycleLeft;)
    // CLRF on a port: the write, then Z (a stage sees the flags as they were).
    KESTREL_STRAIGHT(ClrfRA, KESTREL_PORT_WRITE_THEN(0, 0, zero = 0))
    KESTREL_STRAIGHT(ClrfRB, KESTREL_PORT_WRITE_THEN(1, 0, zero = 0))

L_Goto:
    KESTREL_JUMP_COUNTED(e->target | (regs[reg::PCLATH] & 0x18u) << 8);
L_Call:
    if (pushWouldStop(cpu)) KESTREL_ENGINE();
    pushReturnAddress(cpu, (pc + 1) & 0x1FFF);
    KESTREL_JUMP_COUNTED(e->target | (regs[reg::PCLATH] & 0x18u) << 8);
L_Return:
    if (popWouldStop(cpu)) KESTREL_ENGINE();
    KESTREL_JUMP_COUNTED(popReturnAddress(cpu));
L_Retlw:
    if (popWouldStop(cpu)) KESTREL_ENGINE();
    w = e->value;
    KESTREL_JUMP_COUNTED(popReturnAddress(cpu));
L_Retfie: {
    uint32_t v = regs[reg::INTCON] | intcon::GIE;
    if (popWouldStop(cpu)) KESTREL_ENGINE();
    if (interruptFlagged(cpu, v)) [[unlikely]] {
        // An interrupt waiting for GIE is entered in RETFIE's first cycle: the return address
        // goes back on the stack, GIE stays clear, and the pass takes two cycles more.
        if (budget < 2) KESTREL_ENGINE();
        budget -= 2;
        uint32_t to = popReturnAddress(cpu);
        pushReturnAddress(cpu, to);
        regs[reg::INTCON] = static_cast<uint8_t>(v & ~uint32_t{intcon::GIE});
        regs[reg::PCL] = static_cast<uint8_t>(to);
        if constexpr (Profiled) m.profile.interruptCycles[pc & 0x3FF] += 2;  // the entry's, on RETFIE
        ti = (ti + 1) & traceMask;
        pc = 0x004;
        trace[ti] = static_cast<uint16_t>(pc);
        KESTREL_COUNT_ENTRY(pc, 1);
        entryBudget = budget;
        entryCycles = 4;
        KESTREL_HEAD();
    }
    regs[reg::INTCON] = static_cast<uint8_t>(v);
    uint32_t to = popReturnAddress(cpu);
    regs[reg::PCL] = static_cast<uint8_t>(to);
    KESTREL_JUMP_COUNTED(to);
}
// A PCL write jumps within the page PCLATH selects, in two cycles. A read of PCL gives the low byte
// of the next address: inside the quiet window the image is never held (Cpu.pclImageHeld).
L_MovwfPcl:
    regs[reg::PCL] = static_cast<uint8_t>(w);
    KESTREL_JUMP_COUNTED((regs[reg::PCLATH] & 0x1Fu) << 8 | w);
L_PclF: {
    uint32_t r = indirectByteOp(e->value, (pc + 1) & 0xFF, w, c, dc, zero) & 0xFF;
    regs[reg::PCL] = static_cast<uint8_t>(r);
    KESTREL_JUMP_COUNTED((regs[reg::PCLATH] & 0x1Fu) << 8 | r);
}
L_DecfszPW: {
    w = (regs[e->operand] - 1) & 0xFF;
    KESTREL_SKIP_IF(w == 0);
}
L_DecfszPF: {
    uint8_t r = static_cast<uint8_t>(regs[e->operand] - 1);
    regs[e->operand] = r;
    KESTREL_SKIP_IF(r == 0);
}
L_DecfszBW: {
    uint32_t v;
    if (!readBanked(cpu, s, bank | e->operand, v, c, dc, zero)) KESTREL_ENGINE();
    w = (v - 1) & 0xFF;
    KESTREL_SKIP_IF(w == 0);
}
L_IncfszPW: {
    w = (regs[e->operand] + 1) & 0xFF;
    KESTREL_SKIP_IF(w == 0);
}
L_IncfszPF: {
    uint8_t r = static_cast<uint8_t>(regs[e->operand] + 1);
    regs[e->operand] = r;
    KESTREL_SKIP_IF(r == 0);
}
L_IncfszBW: {
    uint32_t v;
    if (!readBanked(cpu, s, bank | e->operand, v, c, dc, zero)) KESTREL_ENGINE();
    w = (v + 1) & 0xFF;
    KESTREL_SKIP_IF(w == 0);
}
L_BtfscP:
    KESTREL_TEST_SKIP_IF(!(regs[e->operand] & e->value));
L_BtfscB: {
    uint32_t v;
    if (!readBanked(cpu, s, bank | e->operand, v, c, dc, zero)) KESTREL_ENGINE();
    KESTREL_TEST_SKIP_IF(!(v & e->value));
}
L_BtfscS:
    KESTREL_TEST_SKIP_IF(!(statusOf(regs, c, dc, zero) & e->value));
L_BtfssP:
    KESTREL_TEST_SKIP_IF(regs[e->operand] & e->value);
L_BtfssB: {
    uint32_t v;
    if (!readBanked(cpu, s, bank | e->operand, v, c, dc, zero)) KESTREL_ENGINE();
    KESTREL_TEST_SKIP_IF(v & e->value);
}
L_BtfssS:
    KESTREL_TEST_SKIP_IF(statusOf(regs, c, dc, zero) & e->value);
// The watched forms: the instruction's read and write tested first (own, its own handler); where a
// test matches, nothing of it has run and the engine takes it, with the breakpoints' checks.
#define KESTREL_WATCH_TEST(own)                                                                                 \
    do {                                                                                                        \
        const RegValueTest& t = tests[e->operand];                                                              \
        uint32_t v = regs[e->operand];                                                                          \
        if (((watchedAccess(own) & 1) && (v & t.readMask) == t.readValue) ||                                    \
            ((watchedAccess(own) & 2) && (writtenValue(own, v, w, c, e->value) & t.writeMask) == t.writeValue)) \
            KESTREL_ENGINE();                                                                                   \
    } while (0)
#define KESTREL_WATCHED_STRAIGHT(name)          \
    L_Watched##name : KESTREL_WATCH_TEST(name); \
    goto L_##name;                              \
    T_Watched##name : KESTREL_WATCH_TEST(name); \
    goto T_##name;
#define KESTREL_WATCHED_ENDING(name)                          \
    L_Watched##name : KESTREL_WATCH_TEST(firstEnding + name); \
    goto L_##name;
    KESTREL_WATCHABLE_STRAIGHT_OPS(KESTREL_WATCHED_STRAIGHT)
    KESTREL_WATCHABLE_ENDING_OPS(KESTREL_WATCHED_ENDING)
#undef KESTREL_WATCH_TEST
#undef KESTREL_WATCHED_STRAIGHT
#undef KESTREL_WATCHED_ENDING
translated : {
    TranslatedState state{&cpu, trace, blocks, s.code, budget, pc, ti, w, c, dc, zero == 0};
    runTranslated(engine, state, s.code[pc]);
    pc = state.pc;
    ti = state.traceIndex;
    budget = state.budget;
    w = state.w;
    c = state.c;
    dc = state.dc;
    zero = state.z ^ 1;
    bank = (regs[reg::STATUS] & status::RP0) << 2;  // a piece may switch banks
    if (regs[reg::PCLATH] & 0x18) s.code = nullptr;  // and leaves right after a write that sets these
    // The piece stopped at an instruction it leaves to the interpreter (or at a block the budget
    // does not cover): that block runs here, without a second look at its piece.
    e = &blocks[pc & 0x3FF];
    if (e->cycles > budget) goto budgetShort;
    budget -= e->cycles;
    goto* targets[e->handler];
}
budgetShort:  // the block at pc does not fit the window's rest, or is the engine's
    if (crossed) goto timerWrap;
    // A window that ends only for a timed service due after it is run to the instruction in
    // whose cycles the service is due, as one that ends at a TMR0 wrap; keys and ticks that wait
    // are the engine's. So is the run history's step: a key it takes again must be taken at the
    // end of the very instruction its cycle falls in, where the engine looks at the events.
    if (!s.wrapEnd && (m.timers.next != s.quietEnd + 1 || m.timers.due[timer::History] == m.timers.next ||
                       m.eventsPending->load(std::memory_order_acquire)))
        goto leave;
    if (!stepping) {
        stepping = true;
        if (!engine.singlesCurrent) [[unlikely]]
            makeSingleBlocks(m.engine);
        blocks = engine.singleBlocks.data();
        s.code = nullptr;
        e = &blocks[pc & 0x3FF];
        if (e->cycles <= budget) {
            budget -= e->cycles;
            goto* targets[e->handler];
        }
    }
    // TMR0 wraps in this instruction's cycles. The entry's push must not stop (a CALL here pushes
    // first).
    if (e->cycles == neverCycles || (cpu.stackCheck && cpu.stackDepth >= stackSlots - 1)) goto leave;
    crossed = true;
    s.quietEnd -= crossingOffset;
    budget -= crossingOffset;
    crossStart = s.quietEnd - static_cast<uint64_t>(budget);
    crossedTrace = trace[(ti + 1) & traceMask];
    budget -= e->cycles;
    goto* targets[e->handler];
timerWrap: {
    if (s.quietEnd - static_cast<uint64_t>(budget) <= s.quietEnd + crossingOffset) {
        // A skip that did not skip: the wrap is in the next instruction.
        crossed = false;
        s.quietEnd += crossingOffset;
        budget += crossingOffset;
        goto budgetShort;
    }
    cpu.pc = pc;
    m.run.runCycles = s.quietEnd - static_cast<uint64_t>(budget);
    bool entered;
    if (s.wrapEnd) {
        entered = takeTimerWrap(m);
    } else {
        // The due services' cycle: they see the machine as the engine shows it after the
        // instruction, and may change anything the locals hold (a reset).
        cpu.w = static_cast<uint8_t>(w);
        regs[reg::STATUS] = static_cast<uint8_t>(statusOf(regs, c, dc, zero));
        cpu.bankOffset = bank;
        // The PCL image as the engine leaves it after the instruction: held where a RETFIE or a
        // PCL write stored it, else the low byte of the address after it.
        uint8_t last = blocks[trace[(ti - 1) & traceMask] & 0x3FF].handler;
        cpu.pclImageHeld =
            last == firstEnding + Retfie || last == firstEnding + MovwfPcl || last == firstEnding + PclF;
        entered = runDueCycles(m, crossStart);
        // Unless the run ends here, what comes next is a fetch, which lets go of it.
        if (m.run.stopReason == StopReason::None) cpu.pclImageHeld = false;
        w = cpu.w;
        c = regs[reg::STATUS] & 1;
        dc = (regs[reg::STATUS] >> 1) & 1;
        zero = ~regs[reg::STATUS] & status::Z;
        bank = cpu.bankOffset;
        if (cpu.pc != pc || m.run.stopReason != StopReason::None) [[unlikely]] {
            crossed = false;
            s.quietEnd = cpu.quietEnd;
            s.wrapEnd = cpu.quietWrapEnd;
            budget = static_cast<int64_t>(s.quietEnd - m.run.runCycles);
            entryBudget = budget;
            entryCycles = static_cast<uint32_t>(m.run.runCycles - crossStart);
            // Control went elsewhere: an interrupt entry (its cycles on the instruction's account,
            // as at a wrap) or a reset, whose first instruction the engine takes.
            KESTREL_COUNT_ENTRY(pc, -1);
            if constexpr (Profiled)
                if (entered) m.profile.interruptCycles[trace[(ti - 1) & traceMask] & 0x3FF] += 2;
            pc = cpu.pc;
            KESTREL_COUNT_ENTRY(pc, 1);
            // A run stopped here records nothing of an instruction after it.
            if (m.run.stopReason != StopReason::None) trace[ti] = crossedTrace;
            if (m.run.stopReason != StopReason::None || !entered) goto leave;
            trace[ti] = static_cast<uint16_t>(pc);
            entered = false;  // counted
        }
    }
    crossed = false;
    stepping = false;
    blocks = engine.activeBlocks();
    s.code = regs[reg::PCLATH] & 0x18 ? nullptr : code;
    s.quietEnd = cpu.quietEnd;
    s.wrapEnd = cpu.quietWrapEnd;
    budget = static_cast<int64_t>(s.quietEnd - m.run.runCycles);
    startBudget = budget;
    entryBudget = budget;
    entryCycles = static_cast<uint32_t>(m.run.runCycles - crossStart);
    if (entered) {
        // The profile: the address that was next is not run, 0x004 is entered, and the entry's
        // two cycles go to the instruction TMR0 wrapped in, the history's entry before.
        KESTREL_COUNT_ENTRY(pc, -1);
        if constexpr (Profiled) m.profile.interruptCycles[trace[(ti - 1) & traceMask] & 0x3FF] += 2;
        pc = cpu.pc;
        trace[ti] = static_cast<uint16_t>(pc);
        KESTREL_COUNT_ENTRY(pc, 1);
    }
    KESTREL_HEAD();
}
L_Engine:  // never reached: no block holds such an entry, and its cycles fail every budget
    goto leave;
cycleLeft:  // a port write's stage closed the window or stopped the run: the write's cycle waits,
            // and the engine counts the write with it
    KESTREL_COUNT_ENTRY(pc, -1);
    budget += e->cycles;
    pc = (pc + 1) & 0x1FFF;
    cyclePending = true;
    goto leave;

leave:
    if (!cyclePending) KESTREL_COUNT_ENTRY(pc, -1);
    cpu.pc = pc;
    cpu.w = static_cast<uint8_t>(w);
    regs[reg::STATUS] = static_cast<uint8_t>(statusOf(regs, c, dc, zero));
    cpu.bankOffset = bank;
    m.run.runCycles = s.quietEnd - static_cast<uint64_t>(budget);
    traceIndex = ti;
    // Cpu.insnCycles as the last instruction left it: a pass stopped by an address breakpoint
    // keeps it.
    if (cyclePending)
        cpu.insnCycles = 1;
    else if (budget == entryBudget)
        cpu.insnCycles = entryCycles;
    else if (budget != startBudget)
        cpu.insnCycles = lastInstructionCycles(blocks, trace, ti, pc);
#undef KESTREL_NEXT
#undef KESTREL_HEAD
#undef KESTREL_JUMP
#undef KESTREL_TAIL
#undef KESTREL_COUNT_ENTRY
#undef KESTREL_JUMP_COUNTED
#undef KESTREL_SKIP_TAKEN
#undef KESTREL_ENGINE
#undef KESTREL_SKIP_IF
#undef KESTREL_TEST_SKIP_IF
#undef KESTREL_STRAIGHT
#undef KESTREL_BYTE_OPS
#undef KESTREL_PORT_WRITE
#undef KESTREL_PORT_WRITE_THEN
    return cyclePending;
}

template bool interpretBlocks<false>(Machine& m, uint32_t& traceIndex);
template bool interpretBlocks<true>(Machine& m, uint32_t& traceIndex);

}  // namespace kestrel

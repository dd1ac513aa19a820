// The interpreter: runs straight blocks of instructions inside the quiet window with the working
// state in locals (PC, W, C, DC, Z, the bank, the cycle budget to the window's end, the trace
// index), and hands every instruction it cannot finish on its own to the per-instruction engine
// of run.cpp, which runs the register behaviours, the stack check, the breakpoints and the
// per-cycle steps.
//
// Program memory is decoded into one entry per address (decodeBlocks): the handler, the operand
// resolved where it can be (general purpose registers and FSR reach the same byte in both banks),
// the literal or bit mask, and the length and cycles of the straight block from that address to
// the next jump, skip, return or instruction the interpreter leaves to the engine. The budget is
// tested once per block, against the block's cycles with a skip counted as taken; an instruction
// that finds at run time that it needs the engine (a register behaviour in the bank it meets, an
// INTCON write that lets an interrupt in, a stack check that would stop) gives back the cycles of
// the rest of its block and leaves before it has changed anything. A RETFIE that lets an interrupt
// in enters it here, and so does the instruction TMR0 wraps in at the end of a window that ends
// there (Cpu.quietWrapEnd), the window's last cycles run one instruction at a time; a window that
// ends only because a timed service is due after it is run to its end the same way, and the due
// cycle's per-cycle steps run from here (runDueCycles) before the blocks go on. A port write a
// pin watcher must see runs the stages from here (see interpretBlocks). Breakpoints cost the
// interpreter nothing: a run with breakpoints in force ends its blocks before every instruction
// that one could stop, and leaves those to the engine. Where a block has a translated piece
// (translator.h), the interpreter runs the piece instead, and goes on where it returns. While the
// profile counts, the interpreter and the pieces count where control jumps and where they stop,
// not per instruction (profile.h).
#pragma once

#include <cstdint>

#include "cpu/cpu.h"
#include "cpu/register_access.h"

namespace kestrel {

namespace interp {

// Straight handlers come first, each with a second form for the last instruction of a block
// (which tests the budget before the next one); then the instructions that end a block.
// clang-format off
#define KESTREL_STRAIGHT_OPS(X) \
    X(Nop) X(Clrw) X(ClrfP) X(MovwfP) X(MovwfRA) X(MovwfRB) X(Movlw) X(Iorlw) X(Andlw) X(Xorlw) X(Sublw) X(Addlw) \
    X(BcfP) X(BsfP) X(BcfRA) X(BsfRA) X(BcfRB) X(BsfRB) X(BcfS) X(BsfS) X(BcfI) X(BsfI) X(MovwfI) \
    X(SubwfPW) X(SubwfPF) X(SubwfBW) X(DecfPW) X(DecfPF) X(DecfBW) X(IorwfPW) X(IorwfPF) X(IorwfBW) \
    X(AndwfPW) X(AndwfPF) X(AndwfBW) X(XorwfPW) X(XorwfPF) X(XorwfBW) X(AddwfPW) X(AddwfPF) X(AddwfBW) \
    X(MovfPW) X(MovfPF) X(MovfBW) X(ComfPW) X(ComfPF) X(ComfBW) X(IncfPW) X(IncfPF) X(IncfBW) \
    X(RrfPW) X(RrfPF) X(RrfBW) X(RlfPW) X(RlfPF) X(RlfBW) X(SwapfPW) X(SwapfPF) X(SwapfBW) \
    X(MovwfS) X(IndirectF) X(MovwfN) X(ClrfN) X(BcfN) X(BsfN) X(MovwfT) X(MovwfH) X(ClrfH) X(BcfH) X(BsfH) \
    X(ClrfRA) X(ClrfRB) X(PclathF)
#define KESTREL_ENDING_OPS(X) \
    X(Goto) X(Call) X(Return) X(Retlw) X(Retfie) X(MovwfPcl) X(PclF) \
    X(DecfszPW) X(DecfszPF) X(DecfszBW) X(IncfszPW) X(IncfszPF) X(IncfszBW) \
    X(BtfscP) X(BtfscB) X(BtfscS) X(BtfssP) X(BtfssB) X(BtfssS) X(Engine)
// The instructions on plain registers, each with a watched form (Watched...) for a run whose
// register breakpoints watch its register: the form tests the access, then runs the instruction.
#define KESTREL_WATCHABLE_STRAIGHT_OPS(X) \
    X(ClrfP) X(MovwfP) X(BcfP) X(BsfP) X(SubwfPW) X(SubwfPF) X(DecfPW) X(DecfPF) X(IorwfPW) X(IorwfPF) \
    X(AndwfPW) X(AndwfPF) X(XorwfPW) X(XorwfPF) X(AddwfPW) X(AddwfPF) X(MovfPW) X(MovfPF) X(ComfPW) X(ComfPF) \
    X(IncfPW) X(IncfPF) X(RrfPW) X(RrfPF) X(RlfPW) X(RlfPF) X(SwapfPW) X(SwapfPF)
#define KESTREL_WATCHABLE_ENDING_OPS(X) X(DecfszPW) X(DecfszPF) X(IncfszPW) X(IncfszPF) X(BtfscP) X(BtfssP)
// clang-format on

#define KESTREL_ENUM_OP(name) name,
#define KESTREL_ENUM_WATCHED_OP(name) Watched##name,
enum StraightOp : uint8_t {
    KESTREL_STRAIGHT_OPS(KESTREL_ENUM_OP) KESTREL_WATCHABLE_STRAIGHT_OPS(KESTREL_ENUM_WATCHED_OP) straightOps
};
enum EndingOp : uint8_t {
    KESTREL_ENDING_OPS(KESTREL_ENUM_OP) KESTREL_WATCHABLE_ENDING_OPS(KESTREL_ENUM_WATCHED_OP) endingOps
};
#undef KESTREL_ENUM_OP
#undef KESTREL_ENUM_WATCHED_OP

// Handler numbers: straight ops, their block-ending forms, then the ending ops.
constexpr uint8_t tailForm = straightOps;
constexpr uint8_t firstEnding = 2 * straightOps;
constexpr uint8_t engineHandler = firstEnding + Engine;

// Instructions in one block at most, so that an engine exit near a block's start gives back few
// cycles the engine then runs one instruction at a time.
constexpr int maxBlock = 64;
// The cycles of an entry the interpreter never runs: more than any budget.
constexpr uint16_t neverCycles = 0xFFFF;
// The target field of a BTFSC or BTFSS followed by a GOTO back to it: a loop that waits for a
// flag (the field is unused in bit tests).
constexpr uint16_t waitLoop = 1;

static_assert(firstEnding + endingOps <= 256);

// In a run's blocks, an instruction on a plain register that a register breakpoint watches, whose
// tests (EngineCache.regTests) can fail, has its watched form: the interpreter and the pieces test
// the access before the instruction and leave it to the engine where a test matches; otherwise it
// runs as ever. The own handler of a watched form, and the reverse, by handler number (a straight
// one in its inner form); other handlers map to themselves.
constexpr uint8_t watchedForm(uint8_t handler) {
#define KESTREL_TO_WATCHED(name) \
    case name: return Watched##name;
#define KESTREL_TO_WATCHED_ENDING(name) \
    case firstEnding + name: return firstEnding + Watched##name;
    switch (handler) {
        KESTREL_WATCHABLE_STRAIGHT_OPS(KESTREL_TO_WATCHED)
        KESTREL_WATCHABLE_ENDING_OPS(KESTREL_TO_WATCHED_ENDING)
    default: return handler;
    }
#undef KESTREL_TO_WATCHED
#undef KESTREL_TO_WATCHED_ENDING
}
constexpr uint8_t ownForm(uint8_t handler) {
#define KESTREL_TO_OWN(name) \
    case Watched##name: return name;
#define KESTREL_TO_OWN_ENDING(name) \
    case firstEnding + Watched##name: return firstEnding + name;
    switch (handler) {
        KESTREL_WATCHABLE_STRAIGHT_OPS(KESTREL_TO_OWN)
        KESTREL_WATCHABLE_ENDING_OPS(KESTREL_TO_OWN_ENDING)
    default: return handler;
    }
#undef KESTREL_TO_OWN
#undef KESTREL_TO_OWN_ENDING
}
// A handler in either form of a straight instruction, or an ending's, is a watched form.
constexpr uint8_t innerForm(uint8_t handler) {
    return handler >= tailForm && handler < firstEnding ? static_cast<uint8_t>(handler - tailForm) : handler;
}
constexpr bool isWatched(uint8_t handler) { return ownForm(innerForm(handler)) != innerForm(handler); }
// The entry with its own handler, in the same form.
constexpr BlockEntry unwatched(BlockEntry e) {
    uint8_t own = ownForm(innerForm(e.handler));
    e.handler = e.handler >= tailForm && e.handler < firstEnding ? static_cast<uint8_t>(tailForm + own) : own;
    return e;
}
// The accesses (1 read, 2 write) an instruction with a watched form makes to its register, by its
// own handler.
constexpr uint32_t watchedAccess(uint8_t handler) {
    switch (handler) {
    case ClrfP:
    case MovwfP: return 2;
    case BcfP:
    case BsfP:
    case firstEnding + DecfszPF:
    case firstEnding + IncfszPF: return 3;
    case firstEnding + DecfszPW:
    case firstEnding + IncfszPW:
    case firstEnding + BtfscP:
    case firstEnding + BtfssP: return 1;
    default: return (handler - SubwfPW) % 3 == 1 ? 3 : 1;  // the byte operations: to f, or to W
    }
}
// The value a watched instruction (its own handler, straight in its inner form or an ending) writes
// to its register in bits 7-0 (the bits above are not the value), from the register's value v, W, C
// and the entry's bit mask.
constexpr uint32_t writtenValue(uint8_t handler, uint32_t v, uint32_t w, uint32_t c, uint32_t bit) {
    switch (handler) {
    case ClrfP: return 0;
    case MovwfP: return w;
    case BcfP: return v & ~bit;
    case BsfP: return v | bit;
    case SubwfPF: return v - w;
    case DecfPF:
    case firstEnding + DecfszPF: return v - 1;
    case IorwfPF: return v | w;
    case AndwfPF: return v & w;
    case XorwfPF: return v ^ w;
    case AddwfPF: return v + w;
    case ComfPF: return ~v;
    case IncfPF:
    case firstEnding + IncfszPF: return v + 1;
    case RrfPF: return (v >> 1) | (c << 7);
    case RlfPF: return (v << 1) | c;
    case SwapfPF: return (v << 4) | (v >> 4);
    default: return v;  // MOVF f,F, and the instructions that only read
    }
}

// Whether the write of a watched instruction (its own handler; bit, the entry's bit mask) can
// match the test (v & mask) == match at all: BCF and BSF fix their bit, CLRF writes 0.
constexpr bool writeCanMatch(uint8_t handler, uint32_t bit, uint8_t mask, uint8_t match) {
    if (RegValueTest::never(mask, match)) return false;
    switch (handler) {
    case ClrfP: return match == 0;
    case BcfP: return !(mask & bit) || !(match & bit);
    case BsfP: return !(mask & bit) || (match & bit);
    default: return true;
    }
}

// How a banked operand (one the decoder could not resolve) reads at run time, by register address
// with the bank bit: the canonical address in bits 7-0, and in bits 11-8 Image (the byte is the
// value), Port (the port read behaviour), Status (STATUS with the flags as they stand), Indirect
// (INDF: the register FSR selects, when that is a plain one) or 0 (the register behaviour,
// through the engine).
constexpr uint16_t readImage = 0x100, readPort = 0x200, readStatus = 0x400, readIndirect = 0x800;
constexpr std::array<uint16_t, 256> bankedReads = [] {
    std::array<uint16_t, 256> k{};
    for (int a = 0; a < 256; ++a) {
        uint8_t t = registerMap[a];
        if (t == reg::PORTA || t == reg::PORTB)
            k[a] = static_cast<uint16_t>(readPort | t);
        else if (t == reg::STATUS)
            k[a] = static_cast<uint16_t>(readStatus | t);
        else if (t == reg::INDF)
            k[a] = static_cast<uint16_t>(readIndirect | t);
        else if (access::canonicalKinds[t] & access::ReadImage)
            k[a] = static_cast<uint16_t>(readImage | t);
    }
    return k;
}();

// The register an INDF access reaches, in t: true when it is a plain one (a general purpose
// register or FSR), which the fast tiers take; any other is the engine's.
[[gnu::always_inline]] inline bool indirectTarget(const Cpu& cpu, uint8_t& t) {
    t = registerMap[cpu.regs[reg::FSR]];
    return access::canonicalKinds[t] == (access::ReadImage | access::WriteImage);
}

}  // namespace interp

// Decodes cpu.program into engine.blocks.
void decodeBlocks(const Cpu& cpu, EngineCache& engine);

// Built when a run starts, after the layer above has filled EngineCache.regWatch: the address breakpoint
// map and, with breakpoints in force, the run's blocks.
void prepareRunMaps(Machine& m);

// Cuts the active blocks into single instructions (EngineCache.singleBlocks).
void makeSingleBlocks(EngineCache& engine);

// True when an address breakpoint holds pc; addresses of 0x400 and more never match.
[[gnu::always_inline]] inline bool breakAt(const EngineCache& engine, uint32_t pc) {
    return pc < programWords && ((engine.breakMap[pc >> 6] >> (pc & 63)) & 1) != 0;
}

// Runs blocks from the instruction at Cpu.pc (nothing of it has run) while the budget covers them.
// On return everything is written back: Cpu.pc is the address of the first instruction not run,
// run.runCycles and traceIndex are up to date. True when the last instruction, a port write whose
// pin watchers closed the quiet window or stopped the run, has run but its cycle has not: then
// traceIndex is at its history entry and run.runCycles counts the cycles before it, and that
// instruction is not on the interpreter's counts. False with a stop reason set when a due
// service's cycle stopped the run: the last instruction and all its cycles have run, and the
// history entry before traceIndex is its own.
// Profiled: the run counts the execution profile (ExecutionProfile.flowCounts).
template <bool Profiled>
bool interpretBlocks(Machine& m, uint32_t& traceIndex);

}  // namespace kestrel

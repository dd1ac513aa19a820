// The piece translator: the object that writes the host code of a translation's pieces, shared by
// the translator's files, each of which holds one concern of it:
//
//   translator.cpp             the whole translation: entries, pieces, chains, installing the code
//   piece_entries.cpp          which instructions a piece takes, and where pieces start
//   piece_flow.cpp             the entry and exit, a piece's body, chaining, dispatch and leaving
//   piece_register_cache.cpp   plain file registers held in host registers, pinned across a loop
//   piece_history.cpp          the history entries a piece writes
//   piece_idle_passes.cpp      the passes of a loop that changes nothing, counted at once
//   piece_straight_ops.cpp     the literal, byte and bit instructions on plain registers
//   piece_ports_and_intcon.cpp banked operands, port reads and writes, INTCON writes
//   piece_endings.cpp          skips, GOTO, CALL and the returns
//   piece_watched.cpp          the register breakpoint tests before a watched instruction
#pragma once

#if defined(__x86_64__)

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/interpreter.h"
#include "cpu/translator.h"
#include "cpu/x86_emitter.h"

namespace kestrel::translation {

using namespace x86;
using namespace interp;

// Host registers of the translated code. Nothing is called from it, so every register but the
// stack pointer is free; the entry saves those the caller keeps, and the state record stays on the
// stack. C, DC and Z hold 0 or 1, so a setcc into their low byte sets the whole register. The bank
// is read from STATUS's image, which BCF, BSF and MOVWF on STATUS keep up to date.
constexpr Reg cpuReg = rbx;        // the Cpu record; its register file is at offset 0
constexpr Reg traceReg = r12;      // the history entries
constexpr Reg traceIndexReg = r13;
constexpr Reg budgetReg = r14;     // 64 bits, signed
constexpr Reg wReg = rsi;
constexpr Reg cReg = r8, dcReg = r9, zReg = r10;
// Four plain file registers of the piece are kept in r11, rbp, rdi and r15 (each the register's
// byte, zero-extended), written back before the piece leaves.

static_assert(offsetof(Cpu, regs) == 0);
static_assert(sizeof(BlockEntry) == 8 && offsetof(BlockEntry, cycles) == 4);

// Longest piece; a longer block goes on in the piece that starts where this one stops.
constexpr int maxPiece = 32;
// Longest successor a piece takes in with itself: a short block that ends with a GOTO (the jump
// back of a loop after a skip).
constexpr uint32_t maxInlined = 3;
// History entries one pass through a piece writes at most.
constexpr int maxTraceAhead = maxPiece + maxInlined + 2;

// A field of the Cpu record (offsetof(Cpu, field)), and of the state record while rdi holds it.
inline Mem cpuMem(size_t offset) { return Mem{cpuReg, static_cast<int32_t>(offset)}; }
inline Mem stateMem(size_t offset) { return Mem{rdi, static_cast<int32_t>(offset)}; }

// A banked operand the translation reads as an image in both banks (EEDATA or EECON1, PCLATH,
// INTCON), or a port in bank 0 with its TRIS register in bank 1.
inline bool bothBanksImage(uint8_t f) {
    return (bankedReads[f] & readImage) && (bankedReads[f | 0x80] & readImage);
}
inline bool portOperand(uint8_t f) { return f == reg::PORTA || f == reg::PORTB; }
// The register cache's file for a port's input bits: their offset in the Cpu record, past the
// register file.
inline int inputsFile(uint32_t port) { return static_cast<int>(offsetof(Cpu, pinInputs) + port); }
// Besides those: STATUS, built from the image and the flags' registers, and INDF where FSR selects a
// plain register.
inline bool bankedReadable(uint8_t f) {
    return bothBanksImage(f) || portOperand(f) || f == reg::STATUS || f == reg::INDF;
}

inline uint8_t straightOp(uint8_t handler) {
    return handler >= tailForm && handler < firstEnding ? static_cast<uint8_t>(handler - tailForm) : handler;
}
// A byte operation f,d in form 0 (plain register to W), 1 (plain register to f) or 2 (banked to W).
inline bool byteOpForm(uint8_t op, int form) {
    return op >= SubwfPW && op <= SwapfBW && (op - SubwfPW) % 3 == form;
}

// The instructions that reach a register through INDF: with such an access in a piece, the cache
// is stored and emptied around it (it may reach any cached register), and no register is pinned.
inline bool indirectAccess(const BlockEntry& e) {
    if (e.operand != reg::INDF) return false;
    if (e.handler >= firstEnding) {
        uint8_t op = static_cast<uint8_t>(e.handler - firstEnding);
        return op == DecfszBW || op == IncfszBW || op == BtfscB || op == BtfssB;
    }
    uint8_t op = straightOp(e.handler);
    return op == IndirectF || op == MovwfN || op == ClrfN || op == BcfN || op == BsfN || byteOpForm(op, 2);
}

// The port (0 for PORTA, 1 for PORTB) the instruction of the entry writes, or -1.
inline int writtenPort(const BlockEntry& e) {
    if (e.handler >= firstEnding) return -1;
    switch (straightOp(e.handler)) {
    case MovwfRA:
    case ClrfRA:
    case BcfRA:
    case BsfRA: return 0;
    case MovwfRB:
    case ClrfRB:
    case BcfRB:
    case BsfRB: return 1;
    default: return -1;
    }
}

// A PCLATH write that may set its bits 4-3: MOVWF, the byte operations to f, BSF of bit 3 or 4.
// The piece's GOTO and CALL take the words' own addresses, so a piece leaves right after such a
// write where it set them (and the interpreter runs no piece until they are clear again).
inline bool pagingWrite(const BlockEntry& e) {
    if (e.handler >= firstEnding) return false;
    uint8_t op = straightOp(e.handler);
    return op == MovwfH || op == PclathF || (op == BsfH && (e.value & 0x18) != 0);
}

// Whether a piece can take the instruction of the entry (piece_entries.cpp).
bool translatable(const BlockEntry& e);
// The addresses where pieces start (piece_entries.cpp).
std::array<bool, programWords> pieceEntries(const std::array<BlockEntry, programWords>& blocks);

class PieceTranslator {
public:
    // counts: the profile's flow counts the pieces add to, or null. watched: per address the
    // accesses a register breakpoint test looks at before the instruction (0 for none), with the
    // tests by register.
    // chipModel: the translation is for Cpu.chipModel on (port reads leave the latch alone, port
    // writes copy latch bits into input bits, which the pieces keep in host registers).
    PieceTranslator(std::vector<uint8_t>& out, const std::array<BlockEntry, programWords>& blocks,
                    const std::array<bool, programWords>& pieces, int64_t* counts,
                    const std::array<uint8_t, programWords>& watched, const RegValueTest* tests, bool chipModel)
        : x(out), blocks(blocks), hasPiece(pieces), counts(counts), watched(watched), tests(tests),
          chipModel(chipModel) {}

    size_t exitStub = 0;
    // Direct jumps to pieces, bound once every piece has its place: (jump site, target address).
    std::vector<std::pair<size_t, uint32_t>> chains;

    // The entry, called as void(TranslatedState*, const void* piece), and the exit that every
    // piece leaves by, with the PC to go on at in eax.
    void emitEntryAndExit();
    // The piece for the block at address a; the entry at a must be translatable. The piece comes
    // twice: while the history index is far enough from the ring's end, the entries go to fixed
    // offsets from it and the index moves once when the piece leaves; otherwise every entry
    // advances the index around the ring. A piece that loops back to its own start (itself, or
    // through a short GOTO block it takes in) loads the file registers it uses once, when it is
    // entered, and keeps them in host registers while it loops, as long as they fit.
    void emitPiece(uint32_t a);

private:
    Emitter x;
    const std::array<BlockEntry, programWords>& blocks;
    const std::array<bool, programWords>& hasPiece;
    int64_t* const counts;
    const std::array<uint8_t, programWords>& watched;
    const RegValueTest* const tests;
    const bool chipModel;
    // With the chip model on, the ports (bit 0 port A, bit 1 port B) whose input bits
    // (Cpu.pinInputs) this piece keeps in the register cache, as files at their offsets in the Cpu
    // record: all of them, or in a loop that pins its registers those it writes, where they fit.
    uint32_t cachedInputs = 0;
    // Of those, the ports whose latches it keeps there too: in a loop that pins its registers, the
    // ports it changes bits of with BCF and BSF (each reads the latch the last write left).
    uint32_t cachedLatches = 0;
    // A port's input bits and latch in their host registers, or -1 for their bytes in memory.
    struct HeldPort {
        int inputs = -1, latch = -1;
    };
    bool fastTrace = false;
    int traceOffset = 0;  // history entries written past the index, not yet added to it
    // The host registers that hold file registers of the piece: which one each holds (or -1),
    // whether it differs from the register's byte, and when it was last used.
    struct Slot {
        Reg reg;
        int file = -1;
        bool dirty = false;
        unsigned used = 0;
    };
    std::array<Slot, 4> slots{{{r11}, {rbp}, {rdi}, {r15}}};
    unsigned useCount = 0;
    uint32_t start = 0;          // the piece's address
    size_t head = 0;             // where a pass starts, after the pinned registers are loaded
    std::vector<int> pinned;     // files (offsets in the Cpu record) held in slots 0... from the piece's entry on
    bool inlining = false;       // emitting a successor block taken into the piece
    bool twoPasses = false;      // the piece's loop is emitted twice over (fast history copy)
    bool secondPass = false;     // emitting the second pass
    // Along the path being emitted, from the start of a pass: whether it changes anything but the
    // budget and the history, the cycles it takes, the history entries it writes and the flow
    // counts it adds one to (their indexes).
    struct Path {
        bool writes = false;
        uint32_t cycles = 0;
        std::vector<uint16_t> entries;
        std::vector<uint32_t> counted;
    } path;
    void startPath() { path = Path{false, blocks[start].cycles, {}, {}}; }
    // Out of the piece's way: where a chain finds the budget short, the cycles go back, the
    // registers still cached are stored and the piece leaves at next.
    struct ShortBudget {
        size_t site;
        uint32_t next;
        uint16_t cycles;
        std::vector<std::pair<int, Reg>> stores;
        int traceAhead = 0;  // history entries written past the index, still to add to it
    };
    std::vector<ShortBudget> shortBudgets;
    // Out of the piece's way as well: a port write a watcher may see (portWrite), and back to
    // back after it, or out before the instruction, as leave says.
    struct WatchedPortWrite {
        size_t site;
        uint32_t port;
        uint16_t cycles;  // the instruction's block entry's
        size_t back;
        ShortBudget leave;
    };
    std::vector<WatchedPortWrite> watchedPortWrites;
    void emitWatchedPortWrites();
    Mem portWatchField(uint32_t port, size_t offset);
    void storePortLatch(uint32_t port);

    // --- A piece's flow (piece_flow.cpp).
    void emitBody(uint32_t a);
    // A block the piece takes in with itself instead of chaining to it: short, every instruction
    // translatable, ending with a GOTO.
    bool inlinable(uint32_t b) const;
    // On to the block at next (its history entry written): back to this piece's start with the
    // cache as it is, on into a short block taken in, straight to its piece when it has one, else
    // through the dispatch (which leaves: no piece there).
    void chainTo(uint32_t next);
    // With the next PC in eax: on to its piece when it has one and the budget covers its block,
    // else out to the interpreter.
    void dispatch();
    // Leaves before the instruction at p has changed anything: the rest of its block goes back to
    // the budget and the interpreter takes it from there.
    void leaveBefore(const BlockEntry& e, uint32_t p);
    // After the PCLATH write e (pagingWrite), with next's history entry written and cycles of its
    // block taken from the budget: where the write set bits 4-3, the piece leaves at next. True
    // when it always does (BSF of bit 3 or 4), and nothing after it in the piece runs.
    bool leaveIfPaged(const BlockEntry& e, uint32_t next, uint16_t cycles);
    void emitShortBudgets();
    void toExit(size_t site) { x.bind(site, exitStub); }

    // --- The profile's flow counts, when the translation counts (piece_flow.cpp; see profile.h).
    // Control comes to an address other than from the one before it (uses edx).
    void countEntry(uint32_t address);
    // The skip at p is taken, and control comes to p + 2 (uses edx).
    void countSkipTaken(uint32_t p);
    // Control goes on from p to the next address: past 0x3FF, to address 0 counted as entered.
    void countFallThrough(uint32_t p) {
        if (((p + 1) & 0x3FF) == 0) countEntry(0);
    }
    // Control comes to the address in eax, known only at run time (uses ecx and edx).
    void countEntryAtEax();
    // The idle passes in rax counted at once: the counts of their path times rax (uses edx).
    void countIdlePasses();

    // --- The register cache (piece_register_cache.cpp).
    // At the start of a pass: the pinned registers in their slots, taken as changed (a pass that
    // leaves stores them all; storing an unchanged byte is harmless).
    void resetCache();
    // The plain file register an entry works on through the cache, or -1.
    static int slotOperand(const BlockEntry& e);
    // The addresses a block goes on at (0x400 and more for none known) and, for those the piece
    // takes in, theirs.
    void successors(uint32_t a, std::vector<uint32_t>& out, bool inner) const;
    // The file registers to pin for the piece at a: those it and the blocks it takes in use, when
    // it loops back to a and they fit the slots; with the chip model on, the input bits of the
    // ports it writes with them where they fit too (cachedInputs), and the latches of the ports it
    // changes bits of where those fit as well (cachedLatches).
    std::vector<int> pinnedRegisters(uint32_t a);
    // The host register that holds the plain register t (or the Cpu record's byte at offset t),
    // the least recently used one given up for it when it is not held yet (read: its value is
    // needed).
    Reg cacheFor(int t, bool read);
    // The cached byte of t now differs from the register file.
    void changed(int t);
    // On a path that leaves the piece (or loops back) while the code after the branch goes on with
    // the cache as it is: the changed bytes are stored, and stay marked as changed for the other
    // path.
    void writeBack();
    // The changed bytes the cache holds, for a path that leaves later (a short budget's).
    std::vector<std::pair<int, Reg>> heldStores() const;

    // --- The history (piece_history.cpp).
    // The index advances past the instruction that ran, and the next address is written (known
    // here, or in eax).
    void advanceTrace(uint32_t pc);
    void advanceTraceToEax();
    // Before the piece leaves: the index takes the entries written past it.
    void flushTrace();

    // --- Idle passes (piece_idle_passes.cpp).
    void skipIdlePasses();
    void writeSkippedEntries(const std::vector<uint16_t>& seq);

    // --- Literal, byte and bit instructions (piece_straight_ops.cpp).
    void straight(const BlockEntry& e, uint32_t p);
    // A byte operation on eax (the operand) and W; the result in eax, 8 bits.
    void byteOperation(int index);
    // The byte operations whose flags x86 gives as they are, on the cached register itself (to f)
    // or into W: DECF, IORWF, ANDWF, XORWF, MOVF, COMF, INCF. False for the others.
    bool inPlace(const BlockEntry& e, int index, bool toFile);
    void zeroFlagFromEax();
    void literalZero();
    // Flags (C, DC, Z as in STATUS) that the instruction being emitted need not compute: a later
    // instruction of its block overwrites them before anything reads them or the piece can leave.
    uint8_t deadFlags = 0;
    bool live(uint8_t flag) const { return (deadFlags & flag) == 0; }
    uint8_t overwrittenFlags(uint32_t a, int i) const;

    // --- Banked operands, ports and INTCON (piece_ports_and_intcon.cpp).
    // The operand into eax: a plain register's byte, or a banked one's by RP0.
    void loadOperand(const BlockEntry& e, bool banked, uint32_t p);
    // The register INDF reaches into the first slot's host register, the cache stored and emptied
    // first; to leave before the instruction when it is not a plain one.
    Reg indirectRegister(const BlockEntry& e, uint32_t p);
    // BCF, BSF and MOVWF on STATUS: C, DC and Z in their registers, RP0 and the rest in the image.
    void statusWrite(const BlockEntry& e);
    // The host registers that hold the port's input bits and latch where the piece keeps them
    // (cachedInputs, cachedLatches), taken into the cache here: before any branch whose ways meet
    // again, so that both find the cache alike.
    HeldPort heldPort(uint32_t port);
    // The port's input bits into r, from their host register (inputs, from heldPort) or memory.
    void loadInputs(Reg r, uint32_t port, int inputs);
    // Port B's input bits become the RB change reference (uses ecx).
    void storeChangeReference(int inputs);
    // What a read of the port gives, into eax (uses ecx and edx): with Cpu.readUsesTris output
    // pins read their latch and input pins their input bit, else every bit is the input bit.
    void portValue(uint32_t port, HeldPort held);
    // In bank 1 a port operand is its TRIS register: it takes eax (port A five bits) as
    // trisWriteUnseen has it, and a write it leaves alone is left to the interpreter. Uses ecx.
    void trisWrite(const BlockEntry& e, uint32_t p, uint32_t port);
    // The port's latch takes eax (port A five bits) as portWriteUnseen has it: a write a pin
    // watcher must see (or that needs the chip model's whole settling) is left to the interpreter;
    // otherwise a write of port B ends an RB change mismatch, and with the chip model on the
    // outputs that follow their latches take them into their input bits. Uses ecx and edx.
    void portWrite(const BlockEntry& e, uint32_t p, uint32_t port, HeldPort held);
    // Where a port write must leave for the stages, an edge the one pin watcher answered
    // (Cpu.edgeAnswer) is taken here, as takeAnsweredEdge takes it, with the latch in eax and the
    // instruction's block's cycles from it (for the cycle of the edge); the jumps to leave by go
    // into leaves, and the one past the write is returned. Uses ecx and edx.
    size_t answeredEdge(uint32_t cycles, uint32_t port, std::vector<size_t>& leaves);
    // With an INTCON value in eax: to leave (the engine's) when it lets an interrupt in, GIE set
    // with an enabled flag. Uses ecx.
    void leaveIfInterruptLetIn(const BlockEntry& e, uint32_t p);
    // With an INTCON value in eax: to leave when one of its flags is set with its enable bit.
    void leaveIfFlagged(const BlockEntry& e, uint32_t p);
    // INTCON takes eax unless the value lets an interrupt in or clears RBIF (an RB change may be
    // waiting to set it again): those writes leave to the interpreter, which looks closer.
    void intconWrite(const BlockEntry& e, uint32_t p);

    // --- Register breakpoint tests (piece_watched.cpp).
    // Before the watched instruction of entry e at p: where its read or its write would match a
    // test, it leaves before the instruction, for the engine. Uses ecx and edx.
    void watchTest(const BlockEntry& e, uint32_t p);
    // The register that holds the value the instruction writes to its register in bits 7-0 (ecx
    // unless W or the register itself), byte set where the bits above are 0.
    Reg writtenValue(const BlockEntry& e, bool& byte);

    // --- Skips, jumps, calls and returns (piece_endings.cpp).
    void ending(const BlockEntry& e, uint32_t p);
    // After a skip instruction's test: skipCond jumps to the skip.
    void skipOrNot(Cond skipCond, uint32_t p);
    // GOTO and CALL: pieces run only while PCLATH bits 4-3 are clear (a piece leaves right after
    // a write that sets them), so the target is the word's own address.
    void jumpToTarget(const BlockEntry& e);
    // The stack check: when it would stop, the instruction goes to the interpreter untouched.
    void stackCheck(const BlockEntry& e, uint32_t p, bool push);
    // Depth in ecx (16 bits): stored, and the maximum follows it upward.
    void storeDepth();
};

}  // namespace kestrel::translation

#endif

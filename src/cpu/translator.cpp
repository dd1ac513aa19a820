#include "cpu/translator.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "cpu/interpreter.h"

#if defined(__x86_64__)
#include "cpu/x86_emitter.h"
#endif

namespace kestrel {

#if defined(__x86_64__)

namespace {

using namespace x86;
using namespace interp;

// Host registers of the translated code. Nothing is called from it, so every register but the
// stack pointer is free; the entry saves those the caller keeps, and the state record stays on the
// stack. C, DC and Z hold 0 or 1, so a setcc into their low byte sets the whole register. The bank
// is read from STATUS, which no piece writes.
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

int32_t cpuField(size_t offset) { return static_cast<int32_t>(offset); }
#define KESTREL_CPU(field) Mem{cpuReg, cpuField(offsetof(Cpu, field))}
#define KESTREL_STATE(field) Mem{rdi, static_cast<int32_t>(offsetof(TranslatedState, field))}

// A banked operand the translation reads as an image in both banks (EEDATA or EECON1, PCLATH,
// INTCON), or a port in bank 0 with its TRIS register in bank 1.
bool bothBanksImage(uint8_t f) {
    return (bankedReads[f] & readImage) && (bankedReads[f | 0x80] & readImage);
}
bool portOperand(uint8_t f) { return f == reg::PORTA || f == reg::PORTB; }
bool bankedReadable(uint8_t f) { return bothBanksImage(f) || portOperand(f); }

uint8_t straightOp(uint8_t handler) {
    return handler >= tailForm && handler < firstEnding ? static_cast<uint8_t>(handler - tailForm) : handler;
}

bool byteOpForm(uint8_t op, int form) { return op >= SubwfPW && op <= SwapfBW && (op - SubwfPW) % 3 == form; }

bool translatable(const BlockEntry& e) {
    if (e.handler >= firstEnding) {
        switch (e.handler - firstEnding) {
        case Goto:
        case Call:
        case Return:
        case Retlw:
        case Retfie:
        case DecfszPW:
        case DecfszPF:
        case IncfszPW:
        case IncfszPF:
        case BtfscP:
        case BtfssP:
        case BtfscS:
        case BtfssS: return true;
        case DecfszBW:
        case IncfszBW:
        case BtfscB:
        case BtfssB: return bankedReadable(e.operand);
        default: return false;
        }
    }
    uint8_t op = straightOp(e.handler);
    switch (op) {
    case Nop:
    case Clrw:
    case ClrfP:
    case MovwfP:
    case Movlw:
    case Iorlw:
    case Andlw:
    case Xorlw:
    case Sublw:
    case Addlw:
    case BcfP:
    case BsfP:
    case BcfI:
    case BsfI:
    case MovwfI:
    case MovwfRA:
    case MovwfRB:
    case BcfRA:
    case BsfRA:
    case BcfRB:
    case BsfRB: return true;
    default:
        if (byteOpForm(op, 0) || byteOpForm(op, 1)) return true;
        return byteOpForm(op, 2) && bankedReadable(e.operand);
    }
}

class Translator {
public:
    Translator(std::vector<uint8_t>& out, const std::array<BlockEntry, programWords>& blocks,
               const std::array<bool, programWords>& pieces)
        : x(out), blocks(blocks), hasPiece(pieces) {}

    size_t exitStub = 0;
    // Direct jumps to pieces, bound once every piece has its place: (jump site, target address).
    std::vector<std::pair<size_t, uint32_t>> chains;

    // The entry, called as void(TranslatedState*, const void* piece), and the exit that every
    // piece leaves by, with the PC to go on at in eax.
    void emitEntryAndExit() {
        for (Reg r : {rbx, rbp, r12, r13, r14, r15, rdi}) x.push(r);
        x.mov(rax, rsi, true);
        x.load(cpuReg, KESTREL_STATE(cpu), true);
        x.load(traceReg, KESTREL_STATE(trace), true);
        x.load(budgetReg, KESTREL_STATE(budget), true);
        x.load(traceIndexReg, KESTREL_STATE(traceIndex));
        x.load(wReg, KESTREL_STATE(w));
        x.load(cReg, KESTREL_STATE(c));
        x.load(dcReg, KESTREL_STATE(dc));
        x.load(zReg, KESTREL_STATE(z));
        x.jumpTo(rax);

        exitStub = x.position();
        x.load(rdi, Mem{rsp, 0}, true);
        x.store(KESTREL_STATE(pc), rax, 32);
        x.store(KESTREL_STATE(traceIndex), traceIndexReg, 32);
        x.store(KESTREL_STATE(budget), budgetReg, 64);
        x.store(KESTREL_STATE(w), wReg, 32);
        x.store(KESTREL_STATE(c), cReg, 32);
        x.store(KESTREL_STATE(dc), dcReg, 32);
        x.store(KESTREL_STATE(z), zReg, 32);
        for (Reg r : {rdi, r15, r14, r13, r12, rbp, rbx}) x.pop(r);
        x.ret();
    }

    // The piece for the block at address a; the entry at a must be translatable. The piece comes
    // twice: while the history index is far enough from the ring's end, the entries go to fixed
    // offsets from it and the index moves once when the piece leaves; otherwise every entry
    // advances the index around the ring. A piece that loops back to its own start (itself, or
    // through a short GOTO block it takes in) loads the file registers it uses once, when it is
    // entered, and keeps them in host registers while it loops, as long as they fit.
    void emitPiece(uint32_t a) {
        start = a;
        pinned = pinnedRegisters(a);
        for (size_t i = 0; i < pinned.size(); ++i) x.loadByte(slots[i].reg, Mem{cpuReg, pinned[i]});
        head = x.position();
        // A short loop with its registers held runs two passes between the jumps back (the second
        // chains as ever): the history check and the index update come once for both.
        twoPasses = !pinned.empty() && blocks[a].length <= 4;
        x.arithImm(Cmp, traceIndexReg, TraceHistory::size - 1 - (twoPasses ? 2 : 1) * maxTraceAhead);
        size_t nearEnd = x.jumpIf(A);
        fastTrace = true;
        traceOffset = 0;
        resetCache();
        startPath();
        emitBody(a);
        x.bind(nearEnd, x.position());
        fastTrace = false;
        resetCache();
        startPath();
        emitBody(a);
        emitShortBudgets();
    }

private:
    Emitter x;
    const std::array<BlockEntry, programWords>& blocks;
    const std::array<bool, programWords>& hasPiece;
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
    std::vector<uint8_t> pinned;  // file registers held in slots 0... from the piece's entry on
    bool inlining = false;       // emitting a successor block taken into the piece
    bool twoPasses = false;      // the piece's loop is emitted twice over (fast history copy)
    bool secondPass = false;     // emitting the second pass
    // Along the path being emitted, from the start of a pass: whether it changes anything but the
    // budget and the history, the cycles it takes, and the history entries it writes.
    struct Path {
        bool writes = false;
        uint32_t cycles = 0;
        std::vector<uint16_t> entries;
    } path;
    void startPath() { path = Path{false, blocks[start].cycles, {}}; }

    // At the start of a pass: the pinned registers in their slots, taken as changed (a pass that
    // leaves stores them all; storing an unchanged byte is harmless).
    void resetCache() {
        for (Slot& slot : slots) slot = Slot{slot.reg};
        useCount = 0;
        for (size_t i = 0; i < pinned.size(); ++i) {
            slots[i].file = pinned[i];
            slots[i].dirty = true;
        }
    }
    // The plain file register an entry works on through the cache, or -1.
    static int slotOperand(const BlockEntry& e) {
        if (e.handler >= firstEnding) {
            switch (e.handler - firstEnding) {
            case DecfszPW:
            case DecfszPF:
            case IncfszPW:
            case IncfszPF:
            case BtfscP:
            case BtfssP: return e.operand;
            default: return -1;
            }
        }
        uint8_t op = straightOp(e.handler);
        if (op == ClrfP || op == MovwfP || op == BcfP || op == BsfP || byteOpForm(op, 0) || byteOpForm(op, 1))
            return e.operand;
        return -1;
    }
    // A block the piece takes in with itself instead of chaining to it: short, every instruction
    // translatable, ending with a GOTO.
    bool inlinable(uint32_t b) const {
        if (b >= programWords || blocks[b].length > maxInlined) return false;
        uint32_t last = b + blocks[b].length - 1;
        for (uint32_t i = b; i <= last; ++i)
            if (!translatable(blocks[i])) return false;
        return blocks[last].handler == firstEnding + Goto;
    }
    // The addresses a block goes on at (0x400 and more for none known) and, for those the piece
    // takes in, theirs.
    void successors(uint32_t a, std::vector<uint32_t>& out, bool inner) const {
        uint32_t length = std::min<uint32_t>(blocks[a].length, maxPiece);
        uint32_t last = a + length - 1;
        const BlockEntry& e = blocks[last];
        std::vector<uint32_t> next;
        if (e.handler < firstEnding) {
            next.push_back(last + 1);
        } else {
            uint8_t op = static_cast<uint8_t>(e.handler - firstEnding);
            if (op == Goto || op == Call) next.push_back(e.target);
            if (op >= DecfszPW && op < Engine) {
                next.push_back(last + 1);
                next.push_back((last + 2) & 0x3FF);
            }
        }
        for (uint32_t b : next) {
            out.push_back(b);
            if (!inner && inlinable(b)) successors(b, out, true);
        }
    }
    // The file registers to pin for the piece at a: those it and the blocks it takes in use, when
    // it loops back to a and they fit the slots.
    std::vector<uint8_t> pinnedRegisters(uint32_t a) const {
        std::vector<uint32_t> next;
        successors(a, next, false);
        if (std::find(next.begin(), next.end(), a) == next.end()) return {};
        std::vector<uint8_t> used;
        auto scan = [&](uint32_t b) {
            uint32_t length = std::min<uint32_t>(blocks[b].length, maxPiece);
            for (uint32_t i = b; i < b + length; ++i) {
                if (!translatable(blocks[i])) break;
                int f = slotOperand(blocks[i]);
                if (f >= 0 && std::find(used.begin(), used.end(), f) == used.end())
                    used.push_back(static_cast<uint8_t>(f));
            }
        };
        scan(a);
        for (uint32_t b : next)
            if (inlinable(b)) scan(b);
        if (used.size() > slots.size()) return {};
        return used;
    }

    // The host register that holds the plain register t, the least recently used one given up for
    // it when it is not held yet (read: its value is needed).
    Reg cacheFor(uint8_t t, bool read) {
        for (Slot& slot : slots)
            if (slot.file == t) {
                slot.used = ++useCount;
                return slot.reg;
            }
        Slot* victim = &slots[0];
        for (Slot& slot : slots)
            if (slot.used < victim->used) victim = &slot;
        if (victim->file >= 0 && victim->dirty) x.store(Mem{cpuReg, victim->file}, victim->reg, 8);
        if (read) x.loadByte(victim->reg, Mem{cpuReg, t});
        victim->file = t;
        victim->dirty = false;
        victim->used = ++useCount;
        return victim->reg;
    }
    // On a path that leaves the piece (or loops back) while the code after the branch goes on with
    // the cache as it is: the changed bytes are stored, and stay marked as changed for the other
    // path.
    void writeBack() {
        for (auto [file, reg] : heldStores()) x.store(Mem{cpuReg, file}, reg, 8);
    }
    // The changed bytes the cache holds, for a path that leaves later (a short budget's).
    std::vector<std::pair<uint8_t, Reg>> heldStores() const {
        std::vector<std::pair<uint8_t, Reg>> stores;
        for (const Slot& slot : slots)
            if (slot.file >= 0 && slot.dirty) stores.emplace_back(static_cast<uint8_t>(slot.file), slot.reg);
        return stores;
    }
    // Leaves before the instruction at p has changed anything: the rest of its block goes back to
    // the budget and the interpreter takes it from there.
    void leaveBefore(const BlockEntry& e, uint32_t p) {
        writeBack();
        int offset = traceOffset;
        x.arithImm(Add, budgetReg, e.cycles, true);
        flushTrace();
        x.movImm(rax, p);
        toExit(x.jump());
        traceOffset = offset;
    }
    // With an INTCON value in eax: to leave (the engine's) when it lets an interrupt in, GIE set
    // with an enabled flag. Uses ecx.
    void leaveIfInterruptLetIn(const BlockEntry& e, uint32_t p) {
        x.testByteRegImm(rax, intcon::GIE);
        size_t noGie = x.jumpIf(E);
        leaveIfFlagged(e, p);
        x.bind(noGie, x.position());
    }
    // With an INTCON value in eax: to leave when one of its flags is set with its enable bit.
    void leaveIfFlagged(const BlockEntry& e, uint32_t p) {
        x.mov(rcx, rax);
        x.shrImm(rcx, 3);
        x.arith(And, rcx, rax);
        x.testByteRegImm(rcx, 0x07);
        size_t none = x.jumpIf(E);
        leaveBefore(e, p);
        x.bind(none, x.position());
        x.testByteRegImm(rax, intcon::EEIE);
        size_t noEeie = x.jumpIf(E);
        x.testByteImm(Mem{cpuReg, reg::EECON1}, eecon1::EEIF);
        size_t noEeif = x.jumpIf(E);
        leaveBefore(e, p);
        x.bind(noEeie, x.position());
        x.bind(noEeif, x.position());
    }
    // INTCON takes eax unless the value lets an interrupt in or clears RBIF (an RB change may be
    // waiting to set it again): those writes leave to the interpreter, which looks closer.
    void intconWrite(const BlockEntry& e, uint32_t p) {
        leaveIfInterruptLetIn(e, p);
        x.testByteImm(Mem{cpuReg, reg::INTCON}, intcon::RBIF);
        size_t wasClear = x.jumpIf(E);
        x.testByteRegImm(rax, intcon::RBIF);
        size_t kept = x.jumpIf(NE);
        leaveBefore(e, p);
        x.bind(wasClear, x.position());
        x.bind(kept, x.position());
        x.store(Mem{cpuReg, reg::INTCON}, rax, 8);
    }
    void changed(uint8_t t) {
        for (Slot& slot : slots)
            if (slot.file == t) slot.dirty = true;
    }

    void emitBody(uint32_t a) {
        for (int i = 0;; ++i) {
            uint32_t p = a + static_cast<uint32_t>(i);
            const BlockEntry& e = blocks[p];
            if (i > 0) {
                advanceTrace(p);
                if (i == maxPiece || !translatable(e)) {
                    // Stop here: the rest of the block goes back to the budget and on through the
                    // dispatch, to the piece at p or to the interpreter.
                    x.arithImm(Add, budgetReg, e.cycles, true);
                    chainTo(p);
                    return;
                }
            }
            if (e.handler >= firstEnding) {
                ending(e, p);
                return;
            }
            straight(e, p);
            if (e.handler >= tailForm) {
                advanceTrace(p + 1);
                chainTo(p + 1);
                return;
            }
        }
    }

    // On to the block at next (its history entry written): back to this piece's start with the
    // cache as it is, on into a short block taken in, straight to its piece when it has one, else
    // through the dispatch (which leaves: no piece there).
    void chainTo(uint32_t next) {
        uint16_t cycles = next < programWords ? blocks[next].cycles : 0;
        bool self = next == start && !pinned.empty();
        if (self && twoPasses && fastTrace && !secondPass && path.writes) {
            // On into the second pass, the history entries still at offsets from the index.
            x.arithImm(Sub, budgetReg, cycles, true);
            shortBudgets.push_back(ShortBudget{x.jumpIf(L), next, cycles, heldStores(), traceOffset});
            Path first = path;
            bool wasInlining = inlining;
            secondPass = true;
            inlining = false;
            startPath();
            emitBody(start);
            secondPass = false;
            inlining = wasInlining;
            path = first;
            return;
        }
        flushTrace();
        if (next == start && !path.writes) skipIdlePasses();
        if (self || (!inlining && inlinable(next))) {
            // The cache stays in the host registers; where the budget is short it is stored first.
            x.arithImm(Sub, budgetReg, cycles, true);
            if (self) x.bind(x.jumpIf(GE), head);
            shortBudgets.push_back(ShortBudget{self ? x.jump() : x.jumpIf(L), next, cycles, heldStores()});
            if (self) return;
            inlining = true;
            path.cycles += cycles;
            emitBody(next);
            inlining = false;
            return;
        }
        writeBack();
        if (next < programWords && hasPiece[next]) {
            x.arithImm(Sub, budgetReg, cycles, true);
            if (next == start)
                x.bind(x.jumpIf(GE), head);
            else
                chains.emplace_back(x.jumpIf(GE), next);
            shortBudgets.push_back(ShortBudget{x.jump(), next, cycles, {}});
            return;
        }
        x.movImm(rax, next);
        dispatch();
    }

    // At the jump back to the start of a pass that changes nothing (a loop waiting for a flag that
    // only the end of the quiet window can change): while the budget covers four passes or more,
    // all but the last three are counted at once and their history entries written, the last
    // ring's worth of them. The three left run as ever and end the loop on its exact cycle (no
    // pass needs more budget than two of its own cycles).
    void skipIdlePasses() {
        const std::vector<uint16_t>& seq = path.entries;
        uint32_t perPass = path.cycles;
        uint32_t e = static_cast<uint32_t>(seq.size());
        if (perPass == 0 || e == 0 || e > 8) return;
        constexpr uint32_t ring = TraceHistory::size;
        x.arithImm(Cmp, budgetReg, static_cast<int32_t>(4 * perPass), true);
        size_t few = x.jumpIf(L);
        x.mov(rax, budgetReg, true);
        x.arith(Xor, rdx, rdx);
        x.movImm(rcx, perPass);
        x.divide(rcx);
        x.arithImm(Sub, rax, 3, true);  // rax: the passes skipped
        x.mulImm(rcx, rax, static_cast<int32_t>(perPass));
        x.arith(Sub, budgetReg, rcx, true);
        if (ring % e == 0 && 4 % e == 0) {
            // A whole ring or more: the pattern repeats every four entries, with its phase given by
            // where the last entry lands.
            x.mulImm(rcx, rax, static_cast<int32_t>(e));
            x.arith(Add, traceIndexReg, rcx);
            x.arithImm(And, traceIndexReg, ring - 1);
            x.arithImm(Cmp, rax, static_cast<int32_t>(ring / e), true);
            size_t part = x.jumpIf(B);
            // Entry q holds seq[(q - index + e - 1) mod e]; a word of four starts at q = 0 mod 4.
            std::vector<size_t> done;
            for (uint32_t phase = 0; phase < e; ++phase) {
                size_t other = 0;
                if (phase + 1 < e) {
                    x.mov(rcx, traceIndexReg);
                    x.arithImm(And, rcx, static_cast<int32_t>(e - 1));
                    x.arithImm(Cmp, rcx, static_cast<int32_t>(phase));
                    other = x.jumpIf(NE);
                }
                uint64_t word = 0;
                for (uint32_t t = 0; t < 4; ++t)
                    word |= uint64_t{seq[(t + 2 * e - phase - 1) % e]} << (16 * t);
                x.movImm64(rax, word);
                x.movImm(rcx, ring / 4);
                size_t loop = x.position();
                x.store(Mem{traceReg, -8, rcx, 3}, rax, 64);
                x.dec(rcx);
                x.bind(x.jumpIf(NE), loop);
                done.push_back(x.jump());
                if (other != 0) x.bind(other, x.position());
            }
            // Less than a ring: back to where the skipped passes started, then as below.
            x.bind(part, x.position());
            x.mulImm(rcx, rax, static_cast<int32_t>(e));
            x.arith(Sub, traceIndexReg, rcx);
            x.arithImm(And, traceIndexReg, ring - 1);
            writeSkippedEntries(seq);
            for (size_t site : done) x.bind(site, x.position());
        } else {
            // The last passes that still show in the ring.
            uint32_t shown = (ring + e - 1) / e;
            x.arithImm(Cmp, rax, static_cast<int32_t>(shown), true);
            size_t fewer = x.jumpIf(BE);
            x.mov(rcx, rax, true);
            x.arithImm(Sub, rcx, static_cast<int32_t>(shown), true);
            x.mulImm(rcx, rcx, static_cast<int32_t>(e));
            x.arith(Add, traceIndexReg, rcx);
            x.arithImm(And, traceIndexReg, ring - 1);
            x.movImm(rax, shown);
            x.bind(fewer, x.position());
            writeSkippedEntries(seq);
        }
        x.bind(few, x.position());
    }
    // rax passes' entries, one by one around the ring.
    void writeSkippedEntries(const std::vector<uint16_t>& seq) {
        size_t loop = x.position();
        for (uint16_t entry : seq) {
            x.inc(traceIndexReg);
            x.arithImm(And, traceIndexReg, TraceHistory::size - 1);
            x.storeWordImm(Mem{traceReg, 0, traceIndexReg, 1}, entry);
        }
        x.dec(rax, true);
        x.bind(x.jumpIf(NE), loop);
    }

    // Out of the piece's way: where a chain finds the budget short, the cycles go back, the
    // registers still cached are stored and the piece leaves at next.
    struct ShortBudget {
        size_t site;
        uint32_t next;
        uint16_t cycles;
        std::vector<std::pair<uint8_t, Reg>> stores;
        int traceAhead = 0;  // history entries written past the index, still to add to it
    };
    std::vector<ShortBudget> shortBudgets;
    void emitShortBudgets() {
        for (const ShortBudget& b : shortBudgets) {
            x.bind(b.site, x.position());
            if (b.traceAhead != 0) x.arithImm(Add, traceIndexReg, b.traceAhead);
            x.arithImm(Add, budgetReg, b.cycles, true);
            for (auto [file, reg] : b.stores) x.store(Mem{cpuReg, file}, reg, 8);
            x.movImm(rax, b.next);
            toExit(x.jump());
        }
        shortBudgets.clear();
    }

    void toExit(size_t site) { x.bind(site, exitStub); }

    // The history: the index advances past the instruction that ran, and the next address is
    // written (known here, or in eax).
    void advanceTrace(uint32_t pc) {
        path.entries.push_back(static_cast<uint16_t>(pc));
        if (fastTrace) {
            ++traceOffset;
            x.storeWordImm(Mem{traceReg, 2 * traceOffset, traceIndexReg, 1}, static_cast<uint16_t>(pc));
            return;
        }
        x.inc(traceIndexReg);
        x.arithImm(And, traceIndexReg, TraceHistory::size - 1);
        x.storeWordImm(Mem{traceReg, 0, traceIndexReg, 1}, static_cast<uint16_t>(pc));
    }
    void advanceTraceToEax() {
        path.writes = true;  // an address known only at run time
        if (fastTrace) {
            ++traceOffset;
            x.store(Mem{traceReg, 2 * traceOffset, traceIndexReg, 1}, rax, 16);
            return;
        }
        x.inc(traceIndexReg);
        x.arithImm(And, traceIndexReg, TraceHistory::size - 1);
        x.store(Mem{traceReg, 0, traceIndexReg, 1}, rax, 16);
    }
    // Before the piece leaves: the index takes the entries written past it.
    void flushTrace() {
        if (traceOffset != 0) x.arithImm(Add, traceIndexReg, traceOffset);
        traceOffset = 0;
    }

    // With the next PC in eax: on to its piece when it has one and the budget covers its block,
    // else out to the interpreter.
    void dispatch() {
        x.arithImm(Cmp, rax, programWords);
        toExit(x.jumpIf(AE));
        x.load(rdx, Mem{rsp, 0}, true);  // the state, and in it the run's blocks and pieces
        x.load(rcx, Mem{rdx, static_cast<int32_t>(offsetof(TranslatedState, blocks))}, true);
        x.loadWord(rcx, Mem{rcx, 4, rax, 3});
        x.arith(Cmp, budgetReg, rcx, true);
        toExit(x.jumpIf(L));
        x.load(rdx, Mem{rdx, static_cast<int32_t>(offsetof(TranslatedState, code))}, true);
        x.load(rdx, Mem{rdx, 0, rax, 3}, true);
        x.test(rdx, rdx, true);
        toExit(x.jumpIf(E));
        x.arith(Sub, budgetReg, rcx, true);
        x.jumpTo(rdx);
    }

    void zeroFlagFromEax() {
        x.test(rax, rax);
        x.set(E, zReg);
    }

    // The operand into eax: a plain register's byte, or a banked one's by RP0.
    void loadOperand(const BlockEntry& e, bool banked, uint32_t p) {
        if (!banked) {
            x.mov(rax, cacheFor(e.operand, true));
            return;
        }
        if (portOperand(e.operand)) {
            // Bank 1: the TRIS register's image. Bank 0: the port read (the latch takes the value
            // read, a read of port B ends an RB change mismatch), the engine's with the chip model on.
            x.testByteImm(Mem{cpuReg, reg::STATUS}, status::RP0);
            size_t bank0 = x.jumpIf(E);
            x.loadByte(rax, Mem{cpuReg, e.operand | 0x80});
            size_t done = x.jump();
            x.bind(bank0, x.position());
            x.testByteImm(KESTREL_CPU(chipModel), 0xFF);
            size_t plain = x.jumpIf(E);
            leaveBefore(e, p);
            x.bind(plain, x.position());
            uint32_t port = e.operand - reg::PORTA;
            portValue(port);
            x.store(Mem{cpuReg, e.operand}, rax, 8);
            if (port == 1) {
                x.loadByte(rcx, Mem{cpuReg, cpuField(offsetof(Cpu, pinInputs) + 1)});
                x.store(KESTREL_CPU(rbChangeRef), rcx, 8);
            }
            x.bind(done, x.position());
            return;
        }
        // The images readable in both banks are one register in both (PCLATH, INTCON) or two at
        // the two addresses, RP0 * 4 apart (EEDATA and EECON1).
        if (registerMap[e.operand] == registerMap[e.operand | 0x80]) {
            x.loadByte(rax, Mem{cpuReg, registerMap[e.operand]});
        } else {
            static_assert(status::RP0 * 4 == 0x80);
            x.loadByte(rcx, Mem{cpuReg, reg::STATUS});
            x.arithImm(And, rcx, status::RP0);
            x.loadByte(rax, Mem{cpuReg, e.operand, rcx, 2});
        }
    }

    // What a read of the port gives, into eax (uses ecx and edx): with Cpu.readUsesTris output
    // pins read their latch and input pins their input bit, else every bit is the input bit.
    void portValue(uint32_t port) {
        x.loadByte(rax, Mem{cpuReg, cpuField(offsetof(Cpu, pinInputs) + port)});
        x.testByteImm(KESTREL_CPU(readUsesTris), 0xFF);
        size_t inputs = x.jumpIf(E);
        x.loadByte(rcx, Mem{cpuReg, static_cast<int32_t>(reg::TRISA + port)});
        x.arith(And, rax, rcx);
        x.arithImm(Xor, rcx, 0xFF);
        x.loadByte(rdx, Mem{cpuReg, static_cast<int32_t>(reg::PORTA + port)});
        x.arith(And, rcx, rdx);
        x.arith(Or, rax, rcx);
        x.bind(inputs, x.position());
    }
    // Before a port write: bank 1 reaches the TRIS register, and while devices watch the pins the
    // write runs their stages; both are left to the interpreter.
    void portWriteChecks(const BlockEntry& e, uint32_t p) {
        x.testByteImm(Mem{cpuReg, reg::STATUS}, status::RP0);
        size_t bank0 = x.jumpIf(E);
        leaveBefore(e, p);
        x.bind(bank0, x.position());
        x.load(rdx, Mem{rsp, 0}, true);
        x.testByteImm(Mem{rdx, static_cast<int32_t>(offsetof(TranslatedState, watchedPorts))}, 0xFF);
        size_t unwatched = x.jumpIf(E);
        leaveBefore(e, p);
        x.bind(unwatched, x.position());
    }
    // The port's latch takes eax (port A five bits); a write of port B ends an RB change mismatch.
    void portWrite(uint32_t port) {
        if (port == 0) {
            x.arithImm(And, rax, 0x1F);
            x.store(Mem{cpuReg, reg::PORTA}, rax, 8);
            return;
        }
        x.store(Mem{cpuReg, reg::PORTB}, rax, 8);
        x.loadByte(rcx, Mem{cpuReg, cpuField(offsetof(Cpu, pinInputs) + 1)});
        x.store(KESTREL_CPU(rbChangeRef), rcx, 8);
    }

    // A byte operation on eax (the operand) and W; the result in eax, 8 bits.
    void byteOperation(int index) {
        switch (index) {
        case 0:  // SUBWF: f - W
            x.arith(Cmp, rax, wReg);
            x.set(AE, cReg);
            x.mov(rcx, rax);
            x.arithImm(And, rcx, 0x0F);
            x.mov(rdx, wReg);
            x.arithImm(And, rdx, 0x0F);
            x.arith(Cmp, rcx, rdx);
            x.set(AE, dcReg);
            x.arith(Sub, rax, wReg);
            x.zeroExtendByte(rax, rax);
            zeroFlagFromEax();
            break;
        case 1:  // DECF
            x.arithImm(Sub, rax, 1);
            x.zeroExtendByte(rax, rax);
            zeroFlagFromEax();
            break;
        case 2: x.arith(Or, rax, wReg); zeroFlagFromEax(); break;
        case 3: x.arith(And, rax, wReg); zeroFlagFromEax(); break;
        case 4: x.arith(Xor, rax, wReg); zeroFlagFromEax(); break;
        case 5:  // ADDWF
            x.mov(rcx, rax);
            x.arithImm(And, rcx, 0x0F);
            x.mov(rdx, wReg);
            x.arithImm(And, rdx, 0x0F);
            x.arith(Add, rcx, rdx);
            x.arithImm(Cmp, rcx, 0x0F);
            x.set(A, dcReg);
            x.arith(Add, rax, wReg);
            x.arithImm(Cmp, rax, 0xFF);
            x.set(A, cReg);
            x.zeroExtendByte(rax, rax);
            zeroFlagFromEax();
            break;
        case 6: zeroFlagFromEax(); break;  // MOVF
        case 7: x.arithImm(Xor, rax, 0xFF); zeroFlagFromEax(); break;
        case 8:  // INCF
            x.arithImm(Add, rax, 1);
            x.zeroExtendByte(rax, rax);
            zeroFlagFromEax();
            break;
        case 9:  // RRF
            x.mov(rcx, rax);
            x.arithImm(And, rcx, 1);
            x.shrImm(rax, 1);
            x.mov(rdx, cReg);
            x.shlImm(rdx, 7);
            x.arith(Or, rax, rdx);
            x.mov(cReg, rcx);
            break;
        case 10:  // RLF
            x.mov(rcx, rax);
            x.shrImm(rcx, 7);
            x.shlImm(rax, 1);
            x.arith(Or, rax, cReg);
            x.zeroExtendByte(rax, rax);
            x.mov(cReg, rcx);
            break;
        default:  // SWAPF
            x.mov(rcx, rax);
            x.shlImm(rax, 4);
            x.shrImm(rcx, 4);
            x.arith(Or, rax, rcx);
            x.zeroExtendByte(rax, rax);
            break;
        }
    }

    void literalZero() {
        x.test(wReg, wReg);
        x.set(E, zReg);
    }

    void straight(const BlockEntry& e, uint32_t p) {
        uint8_t op = straightOp(e.handler);
        if (op != Nop) path.writes = true;
        switch (op) {
        case Nop: return;
        case BcfI:
        case BsfI:
            x.loadByte(rax, Mem{cpuReg, reg::INTCON});
            if (op == BcfI)
                x.arithImm(And, rax, static_cast<uint8_t>(~e.value));
            else
                x.arithImm(Or, rax, e.value);
            intconWrite(e, p);
            return;
        case MovwfI:
            x.mov(rax, wReg);
            intconWrite(e, p);
            return;
        case MovwfRA:
        case MovwfRB:
            portWriteChecks(e, p);
            x.mov(rax, wReg);
            portWrite(op == MovwfRB ? 1 : 0);
            return;
        case BcfRA:
        case BsfRA:
        case BcfRB:
        case BsfRB: {
            // The port is read (as the instruction reads it), the bit changed and the latch written.
            uint32_t port = op == BcfRB || op == BsfRB ? 1 : 0;
            portWriteChecks(e, p);
            portValue(port);
            if (op == BcfRA || op == BcfRB)
                x.arithImm(And, rax, static_cast<uint8_t>(~e.value));
            else
                x.arithImm(Or, rax, e.value);
            portWrite(port);
            return;
        }
        case Clrw:
            x.arith(Xor, wReg, wReg);
            x.movImm(zReg, 1);
            return;
        case ClrfP: {
            Reg r = cacheFor(e.operand, false);
            x.arith(Xor, r, r);
            changed(e.operand);
            x.movImm(zReg, 1);
            return;
        }
        case MovwfP:
            x.mov(cacheFor(e.operand, false), wReg);
            changed(e.operand);
            return;
        case Movlw: x.movImm(wReg, e.value); return;
        case Iorlw: x.arithImm(Or, wReg, e.value); literalZero(); return;
        case Andlw: x.arithImm(And, wReg, e.value); literalZero(); return;
        case Xorlw: x.arithImm(Xor, wReg, e.value); literalZero(); return;
        case Sublw:  // k - W
            x.movImm(rax, e.value);
            x.arith(Cmp, rax, wReg);
            x.set(AE, cReg);
            x.mov(rcx, wReg);
            x.arithImm(And, rcx, 0x0F);
            x.arithImm(Cmp, rcx, e.value & 0x0F);
            x.set(BE, dcReg);
            x.arith(Sub, rax, wReg);
            x.zeroExtendByte(rax, rax);
            zeroFlagFromEax();
            x.mov(wReg, rax);
            return;
        case Addlw:
            x.movImm(rax, e.value);
            byteOperation(5);
            x.mov(wReg, rax);
            return;
        case BcfP:
            x.arithImm(And, cacheFor(e.operand, true), static_cast<uint8_t>(~e.value));
            changed(e.operand);
            return;
        case BsfP:
            x.arithImm(Or, cacheFor(e.operand, true), e.value);
            changed(e.operand);
            return;
        default: break;
        }
        int index = (op - SubwfPW) / 3, form = (op - SubwfPW) % 3;
        if (form != 2 && inPlace(e, index, form == 1)) return;
        loadOperand(e, form == 2, p);
        byteOperation(index);
        if (form == 1) {
            x.mov(cacheFor(e.operand, false), rax);
            changed(e.operand);
        } else {
            x.mov(wReg, rax);
        }
    }

    // The byte operations whose flags x86 gives as they are, on the cached register itself (to f)
    // or into W: DECF, IORWF, ANDWF, XORWF, MOVF, COMF, INCF. False for the others.
    bool inPlace(const BlockEntry& e, int index, bool toFile) {
        if (index != 1 && index != 2 && index != 3 && index != 4 && index != 6 && index != 7 && index != 8)
            return false;
        Reg f = cacheFor(e.operand, true);
        Reg r = f;
        if (!toFile) {
            if (index == 2 || index == 3 || index == 4) {  // W op f: both are zero-extended bytes
                x.arith(index == 2 ? Or : index == 3 ? And : Xor, wReg, f);
                x.set(E, zReg);
                return true;
            }
            x.mov(wReg, f);
            r = wReg;
        }
        switch (index) {
        case 1: x.arithByteRegImm(Sub, r, 1); break;
        case 2: x.arithByte(Or, r, wReg); break;
        case 3: x.arithByte(And, r, wReg); break;
        case 4: x.arithByte(Xor, r, wReg); break;
        case 6: x.testByte(r, r); break;
        case 7: x.arithByteRegImm(Xor, r, 0xFF); break;
        default: x.arithByteRegImm(Add, r, 1); break;
        }
        x.set(E, zReg);
        if (toFile && index != 6) changed(e.operand);
        return true;
    }

    // After a skip instruction's test: skipCond jumps to the skip.
    void skipOrNot(Cond skipCond, uint32_t p) {
        int offset = traceOffset;
        auto cache = slots;
        unsigned uses = useCount;
        Path before = path;
        size_t skip = x.jumpIf(skipCond);
        x.arithImm(Add, budgetReg, 1, true);  // the skip's cycle was counted with the block
        --path.cycles;
        advanceTrace((p + 1) & 0x1FFF);
        chainTo((p + 1) & 0x1FFF);
        x.bind(skip, x.position());
        traceOffset = offset;
        slots = cache;
        useCount = uses;
        path = before;
        advanceTrace((p + 2) & 0x3FF);
        chainTo((p + 2) & 0x3FF);
    }

    // GOTO and CALL: pieces run only while PCLATH bits 4-3 are clear (no piece writes PCLATH),
    // so the target is the word's own address.
    void jumpToTarget(const BlockEntry& e) {
        advanceTrace(e.target);
        chainTo(e.target);
    }

    // The stack check: when it would stop, the instruction goes to the interpreter untouched.
    void stackCheck(const BlockEntry& e, uint32_t p, bool push) {
        x.testByteImm(KESTREL_CPU(stackCheck), 0xFF);
        size_t off = x.jumpIf(E);
        x.loadWord(rcx, KESTREL_CPU(stackDepth));
        size_t fine;
        if (push) {
            x.arithImm(Cmp, rcx, stackSlots);
            fine = x.jumpIf(B);
        } else {
            x.test(rcx, rcx);
            fine = x.jumpIf(NE);
        }
        leaveBefore(e, p);
        x.bind(off, x.position());
        x.bind(fine, x.position());
    }

    // Depth in ecx (16 bits): stored, and the maximum follows it upward.
    void storeDepth() {
        x.zeroExtendWord(rcx, rcx);
        x.store(KESTREL_CPU(stackDepth), rcx, 16);
        x.loadWord(rdx, KESTREL_CPU(stackMax));
        x.arith(Cmp, rcx, rdx);
        size_t below = x.jumpIf(BE);
        x.store(KESTREL_CPU(stackMax), rcx, 16);
        x.bind(below, x.position());
    }

    void ending(const BlockEntry& e, uint32_t p) {
        uint8_t op = static_cast<uint8_t>(e.handler - firstEnding);
        if (op != Goto && op != BtfscP && op != BtfssP && op != BtfscS && op != BtfssS && op != BtfscB && op != BtfssB)
            path.writes = true;
        // Every path out of an ending stores the cached bytes it leaves with (chainTo, the
        // leaving paths), or keeps them where it loops back.
        switch (op) {
        case Goto: jumpToTarget(e); return;
        case Call:
            stackCheck(e, p, true);
            x.loadWord(rcx, KESTREL_CPU(stackIndex));
            x.storeWordImm(Mem{cpuReg, cpuField(offsetof(Cpu, stack)), rcx, 1}, static_cast<uint16_t>((p + 1) & 0x1FFF));
            x.inc(rcx);
            x.arithImm(And, rcx, stackSlots - 1);
            x.store(KESTREL_CPU(stackIndex), rcx, 16);
            x.loadWord(rcx, KESTREL_CPU(stackDepth));
            x.inc(rcx);
            storeDepth();
            jumpToTarget(e);
            return;
        case Retfie:
            // An interrupt waiting for GIE would be taken at once: the engine's.
            x.loadByte(rax, Mem{cpuReg, reg::INTCON});
            x.arithImm(Or, rax, intcon::GIE);
            leaveIfFlagged(e, p);
            stackCheck(e, p, false);
            x.store(Mem{cpuReg, reg::INTCON}, rax, 8);
            [[fallthrough]];
        case Return:
        case Retlw:
            if (op != Retfie) stackCheck(e, p, false);
            x.loadWord(rcx, KESTREL_CPU(stackIndex));
            x.arithImm(Sub, rcx, 1);
            x.arithImm(And, rcx, stackSlots - 1);
            x.store(KESTREL_CPU(stackIndex), rcx, 16);
            x.loadWord(rax, Mem{cpuReg, cpuField(offsetof(Cpu, stack)), rcx, 1});
            x.loadWord(rcx, KESTREL_CPU(stackDepth));
            x.arithImm(Sub, rcx, 1);
            storeDepth();
            if (op == Retlw) x.movImm(wReg, e.value);
            if (op == Retfie) x.store(Mem{cpuReg, reg::PCL}, rax, 8);
            advanceTraceToEax();
            flushTrace();
            writeBack();
            dispatch();
            return;
        case DecfszPW:
        case DecfszPF:
        case DecfszBW:
        case IncfszPW:
        case IncfszPF:
        case IncfszBW: {
            bool dec = op <= DecfszBW;
            int form = op - (dec ? DecfszPW : IncfszPW);
            loadOperand(e, form == 2, p);
            x.arithImm(dec ? Sub : Add, rax, 1);
            x.zeroExtendByte(rax, rax);
            if (form == 1) {
                x.mov(cacheFor(e.operand, false), rax);
                x.store(Mem{cpuReg, e.operand}, rax, 8);
            } else {
                x.mov(wReg, rax);
            }
            x.test(rax, rax);
            skipOrNot(E, p);
            return;
        }
        case BtfscP:
        case BtfssP:
            x.testByteRegImm(cacheFor(e.operand, true), e.value);
            skipOrNot(op == BtfscP ? E : NE, p);
            return;
        case BtfscS:
        case BtfssS: {
            // C, DC and Z live in registers; the other bits in the image.
            if (e.value == status::C || e.value == status::DC || e.value == status::Z) {
                Reg flag = e.value == status::C ? cReg : e.value == status::DC ? dcReg : zReg;
                x.test(flag, flag);
            } else {
                x.testByteImm(Mem{cpuReg, reg::STATUS}, e.value);
            }
            skipOrNot(op == BtfscS ? E : NE, p);
            return;
        }
        default:  // BTFSC, BTFSS on a banked operand
            loadOperand(e, true, p);
            x.arithImm(And, rax, e.value);
            skipOrNot(op == BtfscB ? E : NE, p);
            return;
        }
    }
};

#undef KESTREL_CPU
#undef KESTREL_STATE

}  // namespace

bool translationAvailable() { return true; }

// Pieces start where blocks are entered: the reset and interrupt vectors, the targets of GOTO
// and CALL in the first 1024 words, the return address of every CALL, both successors of every
// skip, the address after every instruction the engine or the interpreter runs, and where a
// piece hands over. An address reached otherwise (a computed jump, an interrupt's return) runs
// in the interpreter up to the next block.
void translateBlocks(const std::array<BlockEntry, programWords>& blocks, CodeBuffer& buffer,
                     std::array<const void*, programWords>& code) {
    code.fill(nullptr);
    std::array<bool, programWords> wanted{}, hasPiece{};
    std::vector<uint32_t> work;
    auto want = [&](uint32_t a) {
        if (a < programWords && !wanted[a]) {
            wanted[a] = true;
            work.push_back(a);
        }
    };
    want(0);
    want(4);
    for (uint32_t a = 0; a < programWords; ++a) {
        const BlockEntry& e = blocks[a];
        if (e.handler < firstEnding) {
            if (!translatable(e)) want(a + 1);
            continue;
        }
        uint8_t op = static_cast<uint8_t>(e.handler - firstEnding);
        if (op == Goto || op == Call) want(e.target);
        if (op == Engine || op == Call) want(a + 1);
        if (op != Goto && op != Call && op != Return && op != Retlw && op != Retfie && op != Engine) {
            want(a + 1);
            want(a + 2);
        }
    }
    // Which addresses get a piece: a block with an instruction the translation leaves to the
    // interpreter stays wholly in the interpreter (handing over in the middle costs more than the
    // piece saves); a block longer than a piece goes on in a piece of its own.
    while (!work.empty()) {
        uint32_t a = work.back();
        work.pop_back();
        uint32_t length = std::min<uint32_t>(blocks[a].length, maxPiece);
        bool whole = true;
        for (uint32_t i = 0; i < length; ++i) whole &= translatable(blocks[a + i]);
        if (!whole) continue;
        hasPiece[a] = true;
        if (blocks[a].length > maxPiece) want(a + maxPiece);
    }

    std::vector<uint8_t> bytes;
    bytes.reserve(1 << 16);
    Translator t(bytes, blocks, hasPiece);
    t.emitEntryAndExit();
    std::array<size_t, programWords> offsets{};
    for (uint32_t a = 0; a < programWords; ++a) {
        if (!hasPiece[a]) continue;
        // Pieces start on 32-byte lines (the mapping starts on a page), which the processor
        // fetches whole; the padding between them never runs (a piece ends with a jump).
        while (bytes.size() % 32 != 0) bytes.push_back(0xCC);
        offsets[a] = bytes.size();
        t.emitPiece(a);
    }
    Emitter patch(bytes);
    for (auto [site, target] : t.chains) patch.bind(site, offsets[target]);
    if (!buffer.install(bytes)) return;
    for (uint32_t a = 0; a < programWords; ++a)
        if (hasPiece[a]) code[a] = buffer.code() + offsets[a];
}

void runTranslated(const EngineCache& engine, TranslatedState& state, const void* code) {
    // The entry is the first code of the buffer.
    auto entry = reinterpret_cast<void (*)(TranslatedState*, const void*)>(
        reinterpret_cast<uintptr_t>(engine.activeTranslation().code()));
    entry(&state, code);
}

#else

bool translationAvailable() { return false; }

void translateBlocks(const std::array<BlockEntry, programWords>&, CodeBuffer& buffer,
                     std::array<const void*, programWords>& code) {
    code.fill(nullptr);
    buffer.clear();
}

void runTranslated(const EngineCache&, TranslatedState&, const void*) {}

#endif

}  // namespace kestrel

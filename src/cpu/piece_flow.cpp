// A piece's flow: the entry and exit all pieces share, the body of a piece, the chains from one
// block to the next, the dispatch by address and the paths that leave.
#include "cpu/piece_translator.h"

#if defined(__x86_64__)

#include <algorithm>

#include "cpu/profile.h"

namespace kestrel::translation {

// Emits the x86-64 code that carries control into, through and out of translated pieces. The
// shared entry saves host registers, leaves the state pointer on top of the stack, loads the
// processor state into registers and jumps to the address passed in rsi; the shared exit stores it
// back, with rax as the next pc. In between, emitBody translates a block and chainTo links its end
// to a loop back, an inlined copy, another piece or the dispatch. A block's cycles leave the
// budget before it runs, so a path that stops early adds the unused ones back.
void PieceTranslator::emitEntryAndExit() {
    for (Reg r : {rbx, rbp, r12, r13, r14, r15, rdi}) x.push(r);
    x.mov(rax, rsi, true);
    x.load(cpuReg, stateMem(offsetof(TranslatedState, cpu)), true);
    x.load(traceReg, stateMem(offsetof(TranslatedState, trace)), true);
    x.load(budgetReg, stateMem(offsetof(TranslatedState, budget)), true);
    x.load(traceIndexReg, stateMem(offsetof(TranslatedState, traceIndex)));
    x.load(wReg, stateMem(offsetof(TranslatedState, w)));
    x.load(cReg, stateMem(offsetof(TranslatedState, c)));
    x.load(dcReg, stateMem(offsetof(TranslatedState, dc)));
    x.load(zReg, stateMem(offsetof(TranslatedState, z)));
    x.jumpTo(rax);

    exitStub = x.position();
    x.load(rdi, Mem{rsp, 0}, true);
    x.store(stateMem(offsetof(TranslatedState, pc)), rax, 32);
    x.store(stateMem(offsetof(TranslatedState, traceIndex)), traceIndexReg, 32);
    x.store(stateMem(offsetof(TranslatedState, budget)), budgetReg, 64);
    x.store(stateMem(offsetof(TranslatedState, w)), wReg, 32);
    x.store(stateMem(offsetof(TranslatedState, c)), cReg, 32);
    x.store(stateMem(offsetof(TranslatedState, dc)), dcReg, 32);
    x.store(stateMem(offsetof(TranslatedState, z)), zReg, 32);
    for (Reg r : {rdi, r15, r14, r13, r12, rbp, rbx}) x.pop(r);
    x.ret();
}

// The body is emitted twice: once with history entries at fixed offsets from an unmoved index,
// once wrapping the index at every entry. The test at the head picks one on each pass.
void PieceTranslator::emitPiece(uint32_t a) {
    start = a;
    pinned = pinnedRegisters(a);
    for (size_t i = 0; i < pinned.size(); ++i) x.loadByte(slots[i].reg, Mem{cpuReg, pinned[i]});
    // The head lies after the loads of the pinned registers, so a loop back keeps the values it
    // holds instead of reading memory again.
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
    emitWatchedPortWrites();
    emitShortBudgets();
}

void PieceTranslator::emitBody(uint32_t a) {
    for (int i = 0;; ++i) {
        uint32_t p = a + static_cast<uint32_t>(i);
        const BlockEntry& e = blocks[p];
        // The entry for the block's first address was already written by whoever jumped here; only
        // the later ones are added.
        if (i > 0) {
            advanceTrace(p);
            if (pagingWrite(blocks[p - 1]) && leaveIfPaged(blocks[p - 1], p, e.cycles)) return;
            if (i == maxPiece || !translatable(e)) {
                // Stop here: the rest of the block goes back to the budget and on through the
                // dispatch, to the piece at p or to the interpreter.
                x.arithImm(Add, budgetReg, e.cycles, true);
                chainTo(p);
                return;
            }
        }
        if (watched[p] != 0) watchTest(e, p);
        if (e.handler >= firstEnding) {
            ending(e, p);
            return;
        }
        deadFlags = overwrittenFlags(a, i);
        straight(e, p);
        deadFlags = 0;
        if (e.handler >= tailForm) {
            // This instruction ends the block without jumping, so the next block's entry is
            // recorded here. Nothing has been charged for that block yet, hence the 0 cycles to
            // give back.
            advanceTrace(p + 1);
            countFallThrough(p);
            if (pagingWrite(e) && leaveIfPaged(e, p + 1, 0)) return;
            chainTo(p + 1);
            return;
        }
    }
}

bool PieceTranslator::inlinable(uint32_t b) const {
    if (b >= programWords || blocks[b].length > maxInlined) return false;
    uint32_t last = b + blocks[b].length - 1;
    for (uint32_t i = b; i <= last; ++i)
        if (!translatable(blocks[i])) return false;
    // A GOTO has a single successor, so an inlined copy adds one path and not two.
    return blocks[last].handler == firstEnding + Goto;
}

// The next address must already be in the history. The budget test lets an exact fit run: with 5
// cycles left and a block of 5 the result is 0 and the jump is taken; with 4 it is -1, and the
// stub adds 5 back and leaves with 4.
void PieceTranslator::chainTo(uint32_t next) {
    uint16_t cycles = next < programWords ? blocks[next].cycles : 0;
    bool self = next == start && !pinned.empty();
    if (self && twoPasses && fastTrace && !secondPass && path.writes) {
        // On into the second pass, the history entries still at offsets from the index.
        x.arithImm(Sub, budgetReg, cycles, true);
        shortBudgets.push_back(ShortBudget{x.jumpIf(L), next, cycles, heldStores(), traceOffset});
        // The caller may still emit another branch, so the second pass gets a path of its own and
        // the first is put back afterwards.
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
    // A pass that returns to its start without a write is handled here, which is why the second
    // pass above asks for path.writes.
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
    // Another piece expects its registers in memory, so the cache is stored before the jump and
    // the stub has no stores left to make.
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

// Expects the address in rax, the cache stored and the index flushed. The budget is charged only
// after the last test, so these exits have nothing to give back.
void PieceTranslator::dispatch() {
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

void PieceTranslator::leaveBefore(const BlockEntry& e, uint32_t p) {
    writeBack();
    // Leaving is conditional at run time: code emitted after this still runs with the index
    // unmoved, so the offset is restored.
    int offset = traceOffset;
    x.arithImm(Add, budgetReg, e.cycles, true);
    flushTrace();
    x.movImm(rax, p);
    toExit(x.jump());
    traceOffset = offset;
}

bool PieceTranslator::leaveIfPaged(const BlockEntry& e, uint32_t next, uint16_t cycles) {
    bool always = straightOp(e.handler) == BsfH;
    size_t site;
    if (always) {
        site = x.jump();
    } else {
        // PCLATH bits 3 and 4 supply the upper address bits of a GOTO or CALL, while pieces jump
        // to targets fixed at translation; they go on only while both bits are 0.
        x.testByteImm(Mem{cpuReg, reg::PCLATH}, 0x18);
        site = x.jumpIf(NE);
    }
    shortBudgets.push_back(ShortBudget{site, next, cycles, heldStores(), traceOffset});
    if (always) traceOffset = 0;  // the path ends here, its entries counted in the stub
    return always;
}

void PieceTranslator::countEntry(uint32_t address) {
    if (counts == nullptr) return;
    // Counters cover 1024 words, so address 0x405 counts at 5. The counter's address is built into
    // the code, so the array must not move while the code is in use.
    uint32_t index = address & 0x3FF;
    path.counted.push_back(index);
    x.movImm64(rdx, reinterpret_cast<uint64_t>(counts + index));
    x.incQword(Mem{rdx, 0});
}

void PieceTranslator::countSkipTaken(uint32_t p) {
    if (counts == nullptr) return;
    uint32_t index = ExecutionProfile::skipsTaken + (p & 0x3FF);
    path.counted.push_back(index);
    x.movImm64(rdx, reinterpret_cast<uint64_t>(counts + index));
    x.incQword(Mem{rdx, 0});
    countEntry((p + 2) & 0x3FF);
}

// The index is known only at run time and cannot join path.counted. rax is kept for the dispatch
// that follows.
void PieceTranslator::countEntryAtEax() {
    if (counts == nullptr) return;
    x.mov(rcx, rax);
    x.arithImm(And, rcx, 0x3FF);
    x.movImm64(rdx, reinterpret_cast<uint64_t>(counts));
    x.incQword(Mem{rdx, 0, rcx, 3});
}

// Adds rax to each counter the path recorded; one recorded twice gets it twice, just as a real
// pass would increment it twice.
void PieceTranslator::countIdlePasses() {
    for (uint32_t index : path.counted) {
        x.movImm64(rdx, reinterpret_cast<uint64_t>(counts + index));
        x.addToQword(Mem{rdx, 0}, rax);
    }
}

// The stubs lie behind both bodies, off the running path. Each finishes what its jump left undone:
// it moves the index, refunds the cycles and stores the held registers before leaving at next.
void PieceTranslator::emitShortBudgets() {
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

}  // namespace kestrel::translation

#endif

#include "cpu/piece_translator.h"

#if defined(__x86_64__)

namespace kestrel::translation {

// Idle passes: a loop whose pass changes nothing but the budget and the history (only BTFSC,
// BTFSS, NOP and GOTO on its path, as in a wait for an EEPROM write, a timer flag or a pin) finds
// the same values in every pass until the quiet window ends, since nothing inside the window can
// change the flag it tests. Its passes can then be counted at once instead of run.
//
// At the jump back to the piece's start on such a path, while the budget covers four passes or
// more, all but the last three are taken from the budget in one step. Each pass counted would have
// found the budget covering it, and the three left run as ever, so the loop still leaves where the
// budget runs short, on its exact cycle. The passes counted must leave the history ring as running
// them would have: e entries a pass (the addresses the path writes, seq), the last one where the
// index ends.
//
// How the ring index follows: it moves by passes * e around the ring of 2048 entries. Only the
// last ring's worth of entries can still be seen, so the writes start no earlier than that:
//
//   - e of 1, 2 or 4 (e divides 4): the pattern repeats within every aligned group of four
//     entries, so a 64-bit word of four entries is the same in the whole ring. Which word depends
//     only on the final index modulo e (entry q holds seq[(q - index + e - 1) mod e]), so the
//     piece carries e words and picks one at run time. When the passes cover the whole ring, the
//     index moves to where it ends and the ring is filled with that word, 512 stores; when they
//     do not, the index is put back where the passes start and their entries are written one by
//     one as below.
//   - any other e: the index moves over the passes that no longer show, those before the last
//     ceil(2048 / e), and the last ones are written entry by entry around the ring, which ends the
//     index where it would have been.
//
// Paths of more than 8 entries are left to run pass by pass. A wait loop is a bit test and the
// GOTO back to it, perhaps with a NOP or two: two to four entries. The counting code is emitted
// at every such jump back, in both copies of the piece, and grows with the entries (the
// entry-by-entry writer has one store per entry), so the bound keeps pieces short for paths that
// are hardly ever a wait. (The interpreter counts the one loop it knows, a bit test falling
// through to a GOTO back to it, two entries a pass: skipWaitingPasses in interpreter.cpp.)
void PieceTranslator::skipIdlePasses() {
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
    countIdlePasses();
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
void PieceTranslator::writeSkippedEntries(const std::vector<uint16_t>& seq) {
    size_t loop = x.position();
    for (uint16_t entry : seq) {
        x.inc(traceIndexReg);
        x.arithImm(And, traceIndexReg, TraceHistory::size - 1);
        x.storeWordImm(Mem{traceReg, 0, traceIndexReg, 1}, entry);
    }
    x.dec(rax, true);
    x.bind(x.jumpIf(NE), loop);
}

}  // namespace kestrel::translation

#endif

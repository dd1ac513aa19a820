// The history entries a piece writes: at fixed offsets from the index while the index is far from
// the ring's end (the index moves once, when the piece leaves), else one by one around the ring.
#include "cpu/piece_translator.h"

#if defined(__x86_64__)

namespace kestrel::translation {

void PieceTranslator::advanceTrace(uint32_t pc) {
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

void PieceTranslator::advanceTraceToEax() {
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

void PieceTranslator::flushTrace() {
    if (traceOffset != 0) x.arithImm(Add, traceIndexReg, traceOffset);
    traceOffset = 0;
}

}  // namespace kestrel::translation

#endif

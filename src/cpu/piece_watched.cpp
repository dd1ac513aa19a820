// Register breakpoints inside the pieces: before an instruction on a plain register that a
// breakpoint watches, its read and its write are tested against the run's tests (RegValueTest);
// where one matches, the piece leaves before the instruction and the engine runs it with the
// breakpoints' checks, so that the stop is the engine's own.
#include "cpu/piece_translator.h"

#if defined(__x86_64__)

namespace kestrel::translation {

void PieceTranslator::watchTest(const BlockEntry& e, uint32_t p) {
    const RegValueTest& t = tests[e.operand];
    auto leaveWhere = [&](uint8_t mask, uint8_t value) {
        x.arithImm(And, rcx, mask);
        x.arithImm(Cmp, rcx, value);
        size_t fine = x.jumpIf(NE);
        leaveBefore(e, p);
        x.bind(fine, x.position());
    };
    if ((watched[p] & 1) && !RegValueTest::never(t.readMask, t.readValue)) {
        x.mov(rcx, cacheFor(e.operand, true));
        leaveWhere(t.readMask, t.readValue);
    }
    if ((watched[p] & 2) && !RegValueTest::never(t.writeMask, t.writeValue)) {
        writtenValueToEcx(e);
        leaveWhere(t.writeMask, t.writeValue);
    }
}

void PieceTranslator::writtenValueToEcx(const BlockEntry& e) {
    uint8_t op = e.handler >= firstEnding ? e.handler : straightOp(e.handler);
    if (op == ClrfP) {
        x.arith(Xor, rcx, rcx);
        return;
    }
    if (op == MovwfP) {
        x.mov(rcx, wReg);
        return;
    }
    Reg f = cacheFor(e.operand, true);
    x.mov(rcx, f);
    switch (op) {
    case BcfP: x.arithImm(And, rcx, static_cast<uint8_t>(~e.value)); break;
    case BsfP: x.arithImm(Or, rcx, e.value); break;
    case SubwfPF: x.arith(Sub, rcx, wReg); break;
    case DecfPF:
    case firstEnding + DecfszPF: x.arithImm(Sub, rcx, 1); break;
    case IorwfPF: x.arith(Or, rcx, wReg); break;
    case AndwfPF: x.arith(And, rcx, wReg); break;
    case XorwfPF: x.arith(Xor, rcx, wReg); break;
    case AddwfPF: x.arith(Add, rcx, wReg); break;
    case ComfPF: x.arithImm(Xor, rcx, 0xFF); break;
    case IncfPF:
    case firstEnding + IncfszPF: x.arithImm(Add, rcx, 1); break;
    case RrfPF:
        x.shrImm(rcx, 1);
        x.mov(rdx, cReg);
        x.shlImm(rdx, 7);
        x.arith(Or, rcx, rdx);
        break;
    case RlfPF:
        x.shlImm(rcx, 1);
        x.arith(Or, rcx, cReg);
        break;
    case SwapfPF:
        x.mov(rdx, f);
        x.shlImm(rcx, 4);
        x.shrImm(rdx, 4);
        x.arith(Or, rcx, rdx);
        break;
    default: break;  // MOVF f,F and the instructions that only read
    }
}

}  // namespace kestrel::translation

#endif

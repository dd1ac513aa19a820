// Register breakpoints inside the pieces: before an instruction on a plain register that a
// breakpoint watches, its read and its write are tested against the run's tests (RegValueTest);
// where one matches, the piece leaves before the instruction and the engine runs it with the
// breakpoints' checks, so that the stop is the engine's own.
#include "cpu/piece_translator.h"

#if defined(__x86_64__)

namespace kestrel::translation {

void PieceTranslator::watchTest(const BlockEntry& e, uint32_t p) {
    const RegValueTest& t = tests[e.operand];
    // The value in a register, a zero-extended byte or not: where it matches the test the piece
    // leaves, out of its way (its registers stored, the rest of the block back to the budget).
    auto leaveWhere = [&](Reg value, bool byte, uint8_t mask, uint8_t match) {
        if (!byte || mask != 0xFF) {
            if (value != rcx) x.mov(rcx, value);
            x.arithImm(And, rcx, mask);
            value = rcx;
        }
        x.arithImm(Cmp, value, match);
        shortBudgets.push_back(ShortBudget{x.jumpIf(E), p, e.cycles, heldStores(), traceOffset});
    };
    if ((watched[p] & 1) && !RegValueTest::never(t.readMask, t.readValue))
        leaveWhere(cacheFor(e.operand, true), true, t.readMask, t.readValue);
    if ((watched[p] & 2) && !RegValueTest::never(t.writeMask, t.writeValue)) {
        uint8_t op = e.handler >= firstEnding ? e.handler : straightOp(e.handler);
        if (op == ClrfP) {
            // The value is 0: the test is decided here.
            if ((0 & t.writeMask) == t.writeValue)
                shortBudgets.push_back(ShortBudget{x.jump(), p, e.cycles, heldStores(), traceOffset});
            return;
        }
        bool byte = false;
        Reg value = writtenValue(e, byte);
        leaveWhere(value, byte, t.writeMask, t.writeValue);
    }
}

Reg PieceTranslator::writtenValue(const BlockEntry& e, bool& byte) {
    uint8_t op = e.handler >= firstEnding ? e.handler : straightOp(e.handler);
    byte = true;
    if (op == MovwfP) return wReg;
    Reg f = cacheFor(e.operand, true);
    if (op == MovfPF) return f;
    x.mov(rcx, f);
    switch (op) {
    case BcfP: x.arithImm(And, rcx, static_cast<uint8_t>(~e.value)); break;
    case BsfP: x.arithImm(Or, rcx, e.value); break;
    case IorwfPF: x.arith(Or, rcx, wReg); break;
    case AndwfPF: x.arith(And, rcx, wReg); break;
    case XorwfPF: x.arith(Xor, rcx, wReg); break;
    case ComfPF: x.arithImm(Xor, rcx, 0xFF); break;
    case RrfPF:
        x.shrImm(rcx, 1);
        x.mov(rdx, cReg);
        x.shlImm(rdx, 7);
        x.arith(Or, rcx, rdx);
        break;
    default:
        // The rest carry or borrow out of the byte.
        byte = false;
        switch (op) {
        case SubwfPF: x.arith(Sub, rcx, wReg); break;
        case DecfPF:
        case firstEnding + DecfszPF: x.arithImm(Sub, rcx, 1); break;
        case AddwfPF: x.arith(Add, rcx, wReg); break;
        case IncfPF:
        case firstEnding + IncfszPF: x.arithImm(Add, rcx, 1); break;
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
        default: break;
        }
    }
    return rcx;
}

}  // namespace kestrel::translation

#endif

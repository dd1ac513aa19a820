// The instructions that end a block: the skips (DECFSZ, INCFSZ, BTFSC, BTFSS), GOTO, CALL,
// RETURN, RETLW and RETFIE, with the stack check.
#include "cpu/piece_translator.h"

#if defined(__x86_64__)

namespace kestrel::translation {

void PieceTranslator::ending(const BlockEntry& e, uint32_t p) {
    uint8_t op = static_cast<uint8_t>(e.handler - firstEnding);
    if (op != Goto && op != BtfscP && op != BtfssP && op != BtfscS && op != BtfssS && op != BtfscB && op != BtfssB)
        path.writes = true;
    // Every path out of an ending stores the cached bytes it leaves with (chainTo, the
    // leaving paths), or keeps them where it loops back.
    switch (op) {
    case Goto: jumpToTarget(e); return;
    case Call:
        stackCheck(e, p, true);
        x.loadWord(rcx, cpuMem(offsetof(Cpu, stackIndex)));
        x.storeWordImm(Mem{cpuReg, static_cast<int32_t>(offsetof(Cpu, stack)), rcx, 1}, static_cast<uint16_t>((p + 1) & 0x1FFF));
        x.inc(rcx);
        x.arithImm(And, rcx, stackSlots - 1);
        x.store(cpuMem(offsetof(Cpu, stackIndex)), rcx, 16);
        x.loadWord(rcx, cpuMem(offsetof(Cpu, stackDepth)));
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
        x.loadWord(rcx, cpuMem(offsetof(Cpu, stackIndex)));
        x.arithImm(Sub, rcx, 1);
        x.arithImm(And, rcx, stackSlots - 1);
        x.store(cpuMem(offsetof(Cpu, stackIndex)), rcx, 16);
        x.loadWord(rax, Mem{cpuReg, static_cast<int32_t>(offsetof(Cpu, stack)), rcx, 1});
        x.loadWord(rcx, cpuMem(offsetof(Cpu, stackDepth)));
        x.arithImm(Sub, rcx, 1);
        storeDepth();
        if (op == Retlw) x.movImm(wReg, e.value);
        if (op == Retfie) x.store(Mem{cpuReg, reg::PCL}, rax, 8);
        advanceTraceToEax();
        flushTrace();
        writeBack();
        countEntryAtEax();
        dispatch();
        return;
    case MovwfPcl:
    case PclF:
        // A jump within the page PCLATH selects; a read of PCL gives the low byte of the next address.
        if (op == MovwfPcl) {
            x.mov(rax, wReg);
        } else {
            x.movImm(rax, (p + 1) & 0xFF);
            byteOperation(e.value);
        }
        x.store(Mem{cpuReg, reg::PCL}, rax, 8);
        x.loadByte(rcx, Mem{cpuReg, reg::PCLATH});
        x.arithImm(And, rcx, 0x1F);
        x.shlImm(rcx, 8);
        x.arith(Or, rax, rcx);
        advanceTraceToEax();
        flushTrace();
        writeBack();
        countEntryAtEax();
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

void PieceTranslator::skipOrNot(Cond skipCond, uint32_t p) {
    int offset = traceOffset;
    auto cache = slots;
    unsigned uses = useCount;
    Path before = path;
    size_t skip = x.jumpIf(skipCond);
    x.arithImm(Add, budgetReg, 1, true);  // the skip's cycle was counted with the block
    --path.cycles;
    advanceTrace((p + 1) & 0x1FFF);
    countFallThrough(p);
    chainTo((p + 1) & 0x1FFF);
    x.bind(skip, x.position());
    traceOffset = offset;
    slots = cache;
    useCount = uses;
    path = before;
    advanceTrace((p + 2) & 0x3FF);
    countSkipTaken(p);
    chainTo((p + 2) & 0x3FF);
}

void PieceTranslator::jumpToTarget(const BlockEntry& e) {
    advanceTrace(e.target);
    countEntry(e.target);
    chainTo(e.target);
}

void PieceTranslator::stackCheck(const BlockEntry& e, uint32_t p, bool push) {
    x.testByteImm(cpuMem(offsetof(Cpu, stackCheck)), 0xFF);
    size_t off = x.jumpIf(E);
    x.loadWord(rcx, cpuMem(offsetof(Cpu, stackDepth)));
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

void PieceTranslator::storeDepth() {
    x.zeroExtendWord(rcx, rcx);
    x.store(cpuMem(offsetof(Cpu, stackDepth)), rcx, 16);
    x.loadWord(rdx, cpuMem(offsetof(Cpu, stackMax)));
    x.arith(Cmp, rcx, rdx);
    size_t below = x.jumpIf(BE);
    x.store(cpuMem(offsetof(Cpu, stackMax)), rcx, 16);
    x.bind(below, x.position());
}

}  // namespace kestrel::translation

#endif

// The instructions that do not end a block: the literal operations, CLRW, CLRF, MOVWF and the
// byte operations f,d on plain registers (through the register cache) and on banked operands, and
// BCF and BSF; ports and INTCON are reached from here (piece_ports_and_intcon.cpp).
#include "cpu/piece_translator.h"

#if defined(__x86_64__)

namespace kestrel::translation {

namespace {

// What a straight instruction does to C, DC and Z (the STATUS bits), and whether it can leave the
// piece (before it changes anything; the flags before it must then be in place).
struct FlagEffects {
    // Both are masks in STATUS's own bit positions, so they can be combined directly with
    // status::C, DC and Z.
    uint8_t writes = 0, reads = 0;
    bool leaves = false;
};

// A byte operation's flags by its index (SUBWF 0 ... SWAPF 11), added to f.
FlagEffects byteOpFlags(int index, FlagEffects f) {
    constexpr uint8_t all = status::C | status::DC | status::Z;
    switch (index) {
    case 0:
    case 5: f.writes = all; break;
    case 9:
    // The rotates take the old C in and put a new one out. The |= keeps the reads already set for
    // an operand that is STATUS itself.
    case 10: f.writes = status::C, f.reads |= status::C; break;
    case 11: break;
    default: f.writes = status::Z; break;
    }
    return f;
}

// Classifies one straight instruction for overwrittenFlags. An op with no case of its own that is
// not a byte operation either (port, INTCON and INDF writes) counts as one that leaves, which
// keeps the flags before it alive.
FlagEffects flagEffects(const BlockEntry& e) {
    constexpr uint8_t Z = status::Z, all = status::C | status::DC | status::Z;
    uint8_t op = straightOp(e.handler);
    switch (op) {
    case Nop:
    case MovwfP:
    case Movlw:
    case BcfP:
    case BsfP: return {};
    case Clrw:
    case ClrfP:
    case Iorlw:
    case Andlw:
    case Xorlw: return {Z, 0, false};
    case Sublw:
    case Addlw:
    case MovwfS: return {all, 0, false};
    case BcfS:
    // Only the flags among the bits named by the entry's mask are written; for RP0 the result is
    // 0.
    case BsfS: return {static_cast<uint8_t>(e.value & all), 0, false};
    case MovwfH:
    case BcfH:
    case BsfH: return {};
    case ClrfH: return {Z, 0, false};
    default: break;
    }
    FlagEffects f;
    if (op == PclathF) return byteOpFlags(e.value, f);
    if (!byteOpForm(op, 0) && !byteOpForm(op, 1) && !byteOpForm(op, 2)) return {0, 0, true};
    // Form 2 reads a banked operand. STATUS is built from the flag registers, so reading it needs
    // C, DC and Z computed, even where the same operation then overwrites them.
    if (byteOpForm(op, 2)) {
        if (e.operand == reg::STATUS)
            f.reads = all;
        else if (!bothBanksImage(e.operand))
            f.leaves = true;  // a port with the chip model on, INDF off the plain registers
    }
    return byteOpFlags((op - SubwfPW) / 3, f);
}

}  // namespace

// Walks forward from instruction i with the set of its flags that nothing has read or overwritten
// yet. After ADDLW, an ANDLW makes Z dead while C and DC stay pending; a SUBLW next makes those
// dead too. Flags still pending when the walk stops count as live, because the code after that
// point may need them.
uint8_t PieceTranslator::overwrittenFlags(uint32_t a, int i) const {
    uint8_t pending = flagEffects(blocks[a + i]).writes, dead = 0;
    for (int j = i + 1; pending != 0 && j < maxPiece && a + j < programWords; ++j) {
        if (blocks[a + j - 1].handler >= tailForm) break;  // the block ended
        const BlockEntry& e = blocks[a + j];
        if (e.handler >= firstEnding || !translatable(e)) break;
        FlagEffects f = flagEffects(e);
        if (f.leaves || watched[a + j] != 0) break;  // a register breakpoint's test may leave before it
        // Reads are taken out before writes are looked at: RRF both reads and writes C, so the C
        // from before it must still be computed.
        pending &= static_cast<uint8_t>(~f.reads);
        dead |= pending & f.writes;
        pending &= static_cast<uint8_t>(~f.writes);
    }
    return dead;
}

void PieceTranslator::straight(const BlockEntry& e, uint32_t p) {
    uint8_t op = straightOp(e.handler);
    // Anything but NOP marks the path as changing something, even where the value written happens
    // to equal the old one.
    if (op != Nop) path.writes = true;
    switch (op) {
    case Nop: return;
    case BcfI:
    case BsfI:
        // The new value is built in eax only. INTCON itself stays untouched until intconWrite has
        // decided, since that may leave for the interpreter to run the whole instruction.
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
    case ClrfRA:
    case ClrfRB:
    case BcfRA:
    case BsfRA:
    case BcfRB:
    case BsfRB: {
        // Bank 0 writes the port, bank 1 its TRIS register. BCF and BSF read what they write (the
        // port as the instruction reads it, or the TRIS register), change the bit and write it.
        const bool clear = op == ClrfRA || op == ClrfRB, bitOp = !clear && op != MovwfRA && op != MovwfRB;
        const uint32_t port = op == MovwfRB || op == ClrfRB || op == BcfRB || op == BsfRB ? 1 : 0;
        // The port's slots are taken before the branch, so that both ways on find the cache alike.
        const HeldPort held = heldPort(port);
        auto value = [&](bool bank1) {
            if (clear) {
                x.arith(Xor, rax, rax);
                return;
            }
            if (!bitOp) {
                x.mov(rax, wReg);
                return;
            }
            if (bank1)
                x.loadByte(rax, Mem{cpuReg, static_cast<int32_t>(reg::TRISA + port)});
            else
                portValue(port, held);
            if (op == BcfRA || op == BcfRB)
                x.arithImm(And, rax, static_cast<uint8_t>(~e.value));
            else
                x.arithImm(Or, rax, e.value);
        };
        // RP0 clear jumps to the port write; the fall-through is bank 1, the TRIS write.
        x.testByteImm(Mem{cpuReg, reg::STATUS}, status::RP0);
        size_t bank0 = x.jumpIf(E);
        value(true);
        trisWrite(e, p, port);
        size_t done = x.jump();
        x.bind(bank0, x.position());
        value(false);
        portWrite(e, p, port, held);
        x.bind(done, x.position());
        // Z is set after both ways have met, because either write may leave before the instruction
        // has changed anything. There is no live() test: overwrittenFlags returns 0 for an
        // instruction that has no written flags in flagEffects.
        if (clear) x.movImm(zReg, 1);
        return;
    }
    case BcfS:
    case BsfS:
    case MovwfS: statusWrite(e); return;
    // PCLATH keeps five bits (leaveIfPaged follows a write that may set bits 4-3).
    case MovwfH:
        x.mov(rax, wReg);
        x.arithImm(And, rax, 0x1F);
        x.store(Mem{cpuReg, reg::PCLATH}, rax, 8);
        return;
    case PclathF:
        x.loadByte(rax, Mem{cpuReg, reg::PCLATH});
        byteOperation(e.value);
        // The mask comes after the operation, so the flags describe the full eight-bit result:
        // COMF of 0x1F gives 0xE0 and Z = 0, while the byte stored is 0.
        x.arithImm(And, rax, 0x1F);
        x.store(Mem{cpuReg, reg::PCLATH}, rax, 8);
        return;
    case ClrfH:
        x.storeByteImm(Mem{cpuReg, reg::PCLATH}, 0);
        if (live(status::Z)) x.movImm(zReg, 1);
        return;
    case BcfH: x.arithByteImm(And, Mem{cpuReg, reg::PCLATH}, static_cast<uint8_t>(~e.value)); return;
    case BsfH:
        // Bits 7-5 of PCLATH do not exist, so setting one of them emits nothing. BCF needs no such
        // mask, as clearing cannot bring them in.
        if (e.value & 0x1F) x.arithByteImm(Or, Mem{cpuReg, reg::PCLATH}, e.value & 0x1F);
        return;
    case IndirectF: {
        // The register number stays in t across the operation, since byteOperation uses only eax,
        // ecx, edx and the flag registers as scratch. The register file is at offset 0 of the
        // record, so t indexes it directly.
        Reg t = indirectRegister(e, p);
        x.loadByte(rax, Mem{cpuReg, 0, t, 0});
        byteOperation(e.value);
        x.store(Mem{cpuReg, 0, t, 0}, rax, 8);
        return;
    }
    case MovwfN: x.store(Mem{cpuReg, 0, indirectRegister(e, p), 0}, wReg, 8); return;
    case ClrfN:
        x.storeByteImm(Mem{cpuReg, 0, indirectRegister(e, p), 0}, 0);
        x.movImm(zReg, 1);
        return;
    case BcfN: x.arithByteImm(And, Mem{cpuReg, 0, indirectRegister(e, p), 0}, static_cast<uint8_t>(~e.value)); return;
    case BsfN: x.arithByteImm(Or, Mem{cpuReg, 0, indirectRegister(e, p), 0}, e.value); return;
    case Clrw:
        x.arith(Xor, wReg, wReg);
        if (live(status::Z)) x.movImm(zReg, 1);
        return;
    case ClrfP: {
        // The old byte is not needed, so the slot is taken without loading it; changed() then
        // marks it for the later store.
        Reg r = cacheFor(e.operand, false);
        x.arith(Xor, r, r);
        changed(e.operand);
        if (live(status::Z)) x.movImm(zReg, 1);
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
        // C means no borrow. For k = 0x20 and W = 0x01, C is 1, DC is 0 (low digit 1 is above 0)
        // and the result is 0x1F. The comparisons run first, while eax still holds k.
        if (live(status::C)) {
            x.arith(Cmp, rax, wReg);
            x.set(AE, cReg);
        }
        if (live(status::DC)) {
            x.mov(rcx, wReg);
            x.arithImm(And, rcx, 0x0F);
            x.arithImm(Cmp, rcx, e.value & 0x0F);
            x.set(BE, dcReg);
        }
        x.arith(Sub, rax, wReg);
        x.zeroExtendByte(rax, rax);
        zeroFlagFromEax();
        x.mov(wReg, rax);
        return;
    case Addlw:
        x.movImm(rax, e.value);
        // Addition is the same either way round, so k stands in for f and the ADDWF code serves.
        byteOperation(5);
        x.mov(wReg, rax);
        return;
    case BcfP:
        // The cast keeps the inverted mask to one byte (0x04 gives 0xFB), so the slot stays a
        // zero-extended byte.
        x.arithImm(And, cacheFor(e.operand, true), static_cast<uint8_t>(~e.value));
        changed(e.operand);
        return;
    case BsfP:
        x.arithImm(Or, cacheFor(e.operand, true), e.value);
        changed(e.operand);
        return;
    default: break;
    }
    // Each operation has three consecutive forms: an op 16 past SubwfPW is index 5, form 1, which
    // is ADDWF to f.
    int index = (op - SubwfPW) / 3, form = (op - SubwfPW) % 3;
    // A banked operand has no cached register to work on, so form 2 goes through eax.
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

// Expects eax and W zero-extended and leaves eax so; W is not changed, and ecx and edx are
// overwritten. C, DC and Z go straight to their host registers, mostly skipped where live() says
// nobody needs them.
void PieceTranslator::byteOperation(int index) {
    switch (index) {
    case 0:  // SUBWF: f - W
        if (live(status::C)) {
            x.arith(Cmp, rax, wReg);
            x.set(AE, cReg);
        }
        // DC compares the low digits alone: f = 0x35 and W = 0x17 give DC = 0 (5 is below 7), C =
        // 1 and the result 0x1E.
        if (live(status::DC)) {
            x.mov(rcx, rax);
            x.arithImm(And, rcx, 0x0F);
            x.mov(rdx, wReg);
            x.arithImm(And, rdx, 0x0F);
            x.arith(Cmp, rcx, rdx);
            x.set(AE, dcReg);
        }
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
        // The digit sum must be taken before eax becomes the total. 0x9C + 0x68 has low digits 12
        // + 8 = 20, above 15, so DC is 1.
        if (live(status::DC)) {
            x.mov(rcx, rax);
            x.arithImm(And, rcx, 0x0F);
            x.mov(rdx, wReg);
            x.arithImm(And, rdx, 0x0F);
            x.arith(Add, rcx, rdx);
            x.arithImm(Cmp, rcx, 0x0F);
            x.set(A, dcReg);
        }
        x.arith(Add, rax, wReg);
        // The carry is still visible here as bit 8 of the 32-bit sum: 0x9C + 0x68 is 0x104, so C
        // is 1, and only the zero extension below cuts it to 0x04.
        if (live(status::C)) {
            x.arithImm(Cmp, rax, 0xFF);
            x.set(A, cReg);
        }
        x.zeroExtendByte(rax, rax);
        zeroFlagFromEax();
        break;
    case 6: zeroFlagFromEax(); break;  // MOVF
    case 7: x.arithImm(Xor, rax, 0xFF); zeroFlagFromEax(); break;
    case 8:  // INCF
        x.arithImm(Add, rax, 1);
        // Without this, 0xFF + 1 would stay 0x100, Z would come out 0 and the result would no
        // longer be a byte.
        x.zeroExtendByte(rax, rax);
        zeroFlagFromEax();
        break;
    case 9:  // RRF
        // The outgoing bit waits in ecx until the old C has been used. With f = 0x05 and C = 1,
        // eax becomes 0x02, then 0x82, and C takes the 1. Z is left alone by both rotates.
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
        // Bit 7 is already saved in ecx, so the shift may push it into bit 8, where the zero
        // extension drops it: 0x81 with C = 0 gives 0x02 and C = 1.
        x.shlImm(rax, 1);
        x.arith(Or, rax, cReg);
        x.zeroExtendByte(rax, rax);
        x.mov(cReg, rcx);
        break;
    default:  // SWAPF
        // 0xA5 becomes 0xA50 in eax and 0x0A in ecx; together 0xA5A, cut to 0x5A.
        x.mov(rcx, rax);
        x.shlImm(rax, 4);
        x.shrImm(rcx, 4);
        x.arith(Or, rax, rcx);
        x.zeroExtendByte(rax, rax);
        break;
    }
}

bool PieceTranslator::inPlace(const BlockEntry& e, int index, bool toFile) {
    // Refused before the cache is touched or anything is emitted, so the caller can start afresh
    // through eax.
    if (index != 1 && index != 2 && index != 3 && index != 4 && index != 6 && index != 7 && index != 8)
        return false;
    Reg f = cacheFor(e.operand, true);
    Reg r = f;
    if (!toFile) {
        if (index == 2 || index == 3 || index == 4) {  // W op f: both are zero-extended bytes
            x.arith(index == 2 ? Or : index == 3 ? And : Xor, wReg, f);
            if (live(status::Z)) x.set(E, zReg);
            return true;
        }
        // W gets a copy and is worked on instead, which leaves the cached byte of f as it was.
        x.mov(wReg, f);
        r = wReg;
    }
    // These work on the low byte only, so x86's zero flag is that of the eight-bit result and the
    // bits above stay 0: 0xFF + 1 gives 0x00 with Z = 1, and no zero extension is needed.
    switch (index) {
    case 1: x.arithByteRegImm(Sub, r, 1); break;
    case 2: x.arithByte(Or, r, wReg); break;
    case 3: x.arithByte(And, r, wReg); break;
    case 4: x.arithByte(Xor, r, wReg); break;
    case 6:
        // MOVF computes nothing, and a mov sets no host flags, so a test has to supply Z.
        if (live(status::Z)) x.testByte(r, r);
        break;
    case 7: x.arithByteRegImm(Xor, r, 0xFF); break;
    default: x.arithByteRegImm(Add, r, 1); break;
    }
    // Takes the host's zero flag from the operation just emitted; no instruction that changes it
    // may come between.
    if (live(status::Z)) x.set(E, zReg);
    // MOVF to f writes back the same byte, so the slot need not be marked for storing.
    if (toFile && index != 6) changed(e.operand);
    return true;
}

void PieceTranslator::zeroFlagFromEax() {
    if (!live(status::Z)) return;
    // Looks at all 32 bits, so callers must have zero-extended eax first.
    x.test(rax, rax);
    x.set(E, zReg);
}

void PieceTranslator::literalZero() {
    if (!live(status::Z)) return;
    // W is held zero-extended and the literals are bytes, so the whole register can be tested as
    // it is.
    x.test(wReg, wReg);
    x.set(E, zReg);
}

}  // namespace kestrel::translation

#endif

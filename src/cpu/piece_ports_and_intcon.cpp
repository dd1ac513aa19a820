// Operands that are not plain registers: the images readable in both banks, the ports (a read in
// bank 0, the TRIS register in bank 1) and their writes, and INTCON writes that the quiet window
// survives; whatever needs a closer look leaves to the interpreter.
#include "cpu/piece_translator.h"

#if defined(__x86_64__)

namespace kestrel::translation {

void PieceTranslator::loadOperand(const BlockEntry& e, bool banked, [[maybe_unused]] uint32_t p) {
    if (!banked) {
        x.mov(rax, cacheFor(e.operand, true));
        return;
    }
    if (e.operand == reg::STATUS) {
        // The image's upper bits with C, DC and Z from their registers.
        x.loadByte(rax, Mem{cpuReg, reg::STATUS});
        x.arithImm(And, rax, 0xF8);
        x.arith(Or, rax, cReg);
        x.mov(rcx, dcReg);
        x.shlImm(rcx, 1);
        x.arith(Or, rax, rcx);
        x.mov(rcx, zReg);
        x.shlImm(rcx, 2);
        x.arith(Or, rax, rcx);
        return;
    }
    if (e.operand == reg::INDF) {
        x.loadByte(rax, Mem{cpuReg, 0, indirectRegister(e, p), 0});
        return;
    }
    if (portOperand(e.operand)) {
        // Bank 1: the TRIS register's image. Bank 0: the port read (the latch takes the value
        // read, unless the chip model is on, which reads port A bits 7-5 as 0 instead; a read of
        // port B ends an RB change mismatch). The port's slots are taken before the branch, so
        // that both ways on find the cache alike.
        uint32_t port = e.operand - reg::PORTA;
        const HeldPort held = heldPort(port);
        x.testByteImm(Mem{cpuReg, reg::STATUS}, status::RP0);
        size_t bank0 = x.jumpIf(E);
        x.loadByte(rax, Mem{cpuReg, e.operand | 0x80});
        size_t done = x.jump();
        x.bind(bank0, x.position());
        portValue(port, held);
        if (!chipModel)
            x.store(Mem{cpuReg, e.operand}, rax, 8);
        else if (port == 0)
            x.arithImm(And, rax, 0x1F);
        if (port == 1) storeChangeReference(held.inputs);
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

Reg PieceTranslator::indirectRegister(const BlockEntry& e, uint32_t p) {
    writeBack();
    for (Slot& slot : slots) slot = Slot{slot.reg};
    // Plain: FSR itself, or a general purpose register in either bank.
    Reg t = slots[0].reg;
    x.loadByte(t, cpuMem(offsetof(Cpu, regs) + reg::FSR));
    x.arithImm(And, t, 0x7F);
    x.arithImm(Cmp, t, reg::FSR);
    size_t fsr = x.jumpIf(E);
    x.mov(rcx, t);
    x.arithImm(Sub, rcx, 0x0C);
    x.arithImm(Cmp, rcx, 0x4F - 0x0C);
    size_t plain = x.jumpIf(BE);
    leaveBefore(e, p);
    x.bind(fsr, x.position());
    x.bind(plain, x.position());
    return t;
}

void PieceTranslator::statusWrite(const BlockEntry& e) {
    uint8_t op = straightOp(e.handler);
    if (op == MovwfS) {
        // TO and PD keep their bits.
        constexpr uint8_t kept = status::TO | status::PD;
        x.loadByte(rax, Mem{cpuReg, reg::STATUS});
        x.arithImm(And, rax, kept);
        x.mov(rcx, wReg);
        x.arithImm(And, rcx, static_cast<uint8_t>(~kept));
        x.arith(Or, rax, rcx);
        x.store(Mem{cpuReg, reg::STATUS}, rax, 8);
        x.mov(cReg, wReg);
        x.arithImm(And, cReg, 1);
        x.mov(dcReg, wReg);
        x.shrImm(dcReg, 1);
        x.arithImm(And, dcReg, 1);
        x.mov(zReg, wReg);
        x.shrImm(zReg, 2);
        x.arithImm(And, zReg, 1);
        return;
    }
    bool set = op == BsfS;
    switch (e.value) {
    case status::C: x.movImm(cReg, set ? 1 : 0); return;
    case status::DC: x.movImm(dcReg, set ? 1 : 0); return;
    case status::Z: x.movImm(zReg, set ? 1 : 0); return;
    case status::TO:
    case status::PD: return;  // kept
    default:
        if (set)
            x.arithByteImm(Or, Mem{cpuReg, reg::STATUS}, e.value);
        else
            x.arithByteImm(And, Mem{cpuReg, reg::STATUS}, static_cast<uint8_t>(~e.value));
        return;
    }
}

PieceTranslator::HeldPort PieceTranslator::heldPort(uint32_t port) {
    HeldPort held;
    if (cachedInputs & (1u << port)) held.inputs = cacheFor(inputsFile(port), true);
    if (cachedLatches & (1u << port)) held.latch = cacheFor(static_cast<int>(reg::PORTA + port), true);
    return held;
}

void PieceTranslator::loadInputs(Reg r, uint32_t port, int inputs) {
    if (inputs >= 0)
        x.mov(r, static_cast<Reg>(inputs));
    else
        x.loadByte(r, cpuMem(offsetof(Cpu, pinInputs) + port));
}

void PieceTranslator::storeChangeReference(int inputs) {
    Reg r = rcx;
    if (inputs >= 0)
        r = static_cast<Reg>(inputs);
    else
        x.loadByte(rcx, cpuMem(offsetof(Cpu, pinInputs) + 1));
    x.store(cpuMem(offsetof(Cpu, rbChangeRef)), r, 8);
}

void PieceTranslator::portValue(uint32_t port, HeldPort held) {
    loadInputs(rax, port, held.inputs);
    x.testByteImm(cpuMem(offsetof(Cpu, readUsesTris)), 0xFF);
    size_t all = x.jumpIf(E);
    x.loadByte(rcx, Mem{cpuReg, static_cast<int32_t>(reg::TRISA + port)});
    x.arith(And, rax, rcx);
    x.arithImm(Xor, rcx, 0xFF);
    if (held.latch >= 0) {
        x.arith(And, rcx, static_cast<Reg>(held.latch));
    } else {
        x.loadByte(rdx, Mem{cpuReg, static_cast<int32_t>(reg::PORTA + port)});
        x.arith(And, rcx, rdx);
    }
    x.arith(Or, rax, rcx);
    x.bind(all, x.position());
}

void PieceTranslator::trisWrite(const BlockEntry& e, uint32_t p, uint32_t port) {
    if (port == 0) x.arithImm(And, rax, 0x1F);
    const Mem tris{cpuReg, static_cast<int32_t>(reg::TRISA + port)};
    x.loadByte(rcx, tris);
    x.arith(Xor, rcx, rax);
    x.arithByteMem(And, rcx,
                   cpuMem(offsetof(Cpu, portWatch) + port * sizeof(PortWatch) + offsetof(PortWatch, directions)));
    size_t kept = x.jumpIf(E);
    leaveBefore(e, p);
    x.bind(kept, x.position());
    if (port == 1) {
        // An input of RB7-RB4 newly differing from the change reference while RBIF is clear.
        x.testByteImm(Mem{cpuReg, reg::INTCON}, intcon::RBIF);
        size_t flagged = x.jumpIf(NE);
        x.loadByte(rcx, cpuMem(offsetof(Cpu, rbChangeRef)));
        x.arithByteMem(Xor, rcx, cpuMem(offsetof(Cpu, pinInputs) + 1));
        x.arith(And, rcx, rax);
        x.testByteRegImm(rcx, 0xF0);
        size_t none = x.jumpIf(E);
        leaveBefore(e, p);
        x.bind(flagged, x.position());
        x.bind(none, x.position());
    }
    x.store(tris, rax, 8);
}

void PieceTranslator::portWrite(const BlockEntry& e, uint32_t p, uint32_t port, HeldPort held) {
    const int inputs = held.inputs;
    if (port == 0) x.arithImm(And, rax, 0x1F);
    if (!chipModel) {
        // No watcher follows pins of the port: the latch alone. Otherwise the write goes out of
        // the way (emitWatchedPortWrites) and comes back after it.
        x.testByteImm(portWatchField(port, offsetof(PortWatch, pins)), 0xFF);
        const size_t watched = x.jumpIf(NE);
        storePortLatch(port);
        // Leaving, the cycles of the rest of the block go back to the budget, the registers cached are
        // stored and the piece leaves at p, as leaveBefore does.
        watchedPortWrites.push_back(
            WatchedPortWrite{watched, port, e.cycles, x.position(), ShortBudget{0, p, e.cycles, heldStores(), traceOffset}});
        return;
    }
    // With the chip model on the piece may keep the port's latch and input bits in host
    // registers; a write a watcher must see leaves.
    const int32_t w = static_cast<int32_t>(offsetof(Cpu, portWatch) + port * sizeof(PortWatch));
    auto field = [w](size_t offset) { return Mem{cpuReg, w + static_cast<int32_t>(offset)}; };
    const Mem inputsMem = cpuMem(offsetof(Cpu, pinInputs) + port);
    // While a watcher follows pins of the port: with t = seenLatch ^ latch and u = seenInputs ^
    // inputs, ((t ^ ((t ^ u) & tris)) | stale) & pins, in cl (al, the latch, is left alone).
    x.testByteImm(field(offsetof(PortWatch, pins)), 0xFF);
    size_t unwatched = x.jumpIf(E);
    x.loadByte(rcx, field(offsetof(PortWatch, seenLatch)));
    x.arith(Xor, rcx, rax);
    loadInputs(rdx, port, inputs);
    x.arithByteMem(Xor, rdx, field(offsetof(PortWatch, seenInputs)));
    x.arith(Xor, rdx, rcx);
    x.arithByteMem(And, rdx, Mem{cpuReg, static_cast<int32_t>(reg::TRISA + port)});
    x.arith(Xor, rcx, rdx);
    x.arithByteMem(Or, rcx, field(offsetof(PortWatch, stale)));
    x.arithByteMem(And, rcx, field(offsetof(PortWatch, pins)));
    size_t unseen = x.jumpIf(E);
    leaveBefore(e, p);  // no watcher answers edges while the chip model is on
    x.bind(unseen, x.position());
    x.bind(unwatched, x.position());
    if (held.latch >= 0) {
        x.mov(static_cast<Reg>(held.latch), rax);
        changed(static_cast<int>(reg::PORTA + port));
    } else {
        x.store(Mem{cpuReg, static_cast<int32_t>(reg::PORTA + port)}, rax, 8);
    }
    if (port == 1) storeChangeReference(inputs);
    // The outputs that follow their latches: (inputs & ~follow) | (latch & follow), the input
    // bits in their host register where the piece keeps them.
    x.loadByte(rcx, field(offsetof(PortWatch, follow)));
    x.mov(rdx, rcx);
    x.arith(And, rcx, rax);
    x.arithImm(Xor, rdx, 0xFF);
    if (inputs >= 0) {
        Reg r = static_cast<Reg>(inputs);
        x.arith(And, r, rdx);
        x.arith(Or, r, rcx);
        changed(inputsFile(port));
        return;
    }
    x.arithByteMem(And, rdx, inputsMem);
    x.arith(Or, rdx, rcx);
    x.store(inputsMem, rdx, 8);
}

Mem PieceTranslator::portWatchField(uint32_t port, size_t offset) {
    return cpuMem(offsetof(Cpu, portWatch) + port * sizeof(PortWatch) + offset);
}

void PieceTranslator::storePortLatch(uint32_t port) {
    x.store(Mem{cpuReg, static_cast<int32_t>(reg::PORTA + port)}, rax, 8);
    if (port == 1) {
        x.loadByte(rcx, cpuMem(offsetof(Cpu, pinInputs) + 1));
        x.store(cpuMem(offsetof(Cpu, rbChangeRef)), rcx, 8);
    }
}

// Only translations with the chip model off come here: with it on, a write a watcher must see
// leaves (portWrite).
void PieceTranslator::emitWatchedPortWrites() {
    for (const WatchedPortWrite& wr : watchedPortWrites) {
        const uint32_t port = wr.port;
        auto field = [&](size_t offset) { return portWatchField(port, offset); };
        const Mem inputs = cpuMem(offsetof(Cpu, pinInputs) + port);
        auto leave = [&](size_t site) {
            shortBudgets.push_back(wr.leave);
            shortBudgets.back().site = site;
        };
        x.bind(wr.site, x.position());
        // While a watcher follows pins of the port: with t = seenLatch ^ latch and u = seenInputs ^
        // inputs, (t ^ ((t ^ u) & tris)) | stale, in cl (al, the latch, is left alone); with
        // stagePins the write leaves, with logPins it goes to the pin log.
        x.testByteImm(field(offsetof(PortWatch, pins)), 0xFF);
        const size_t unwatched = x.jumpIf(E);
        x.loadByte(rcx, field(offsetof(PortWatch, seenLatch)));
        x.arith(Xor, rcx, rax);
        x.loadByte(rdx, inputs);
        x.arithByteMem(Xor, rdx, field(offsetof(PortWatch, seenInputs)));
        x.arith(Xor, rdx, rcx);
        x.arithByteMem(And, rdx, Mem{cpuReg, static_cast<int32_t>(reg::TRISA + port)});
        x.arith(Xor, rcx, rdx);
        x.arithByteMem(Or, rcx, field(offsetof(PortWatch, stale)));
        x.mov(rdx, rcx);
        x.arithByteMem(And, rdx, field(offsetof(PortWatch, stagePins)));
        const size_t staged = x.jumpIf(NE);
        x.arithByteMem(And, rcx, field(offsetof(PortWatch, logPins)));
        const size_t unseen = x.jumpIf(E);
        // The entry: the cycles before the instruction (the window's end less the budget and the
        // block's cycles from it), the latches (al the one written) and the input bits.
        const Mem count = cpuMem(offsetof(Cpu, pinLogCount));
        const int32_t latches = static_cast<int32_t>(offsetof(PinLogEntry, latch));
        static_assert(sizeof(PinLogEntry) == 16 && sizeof(Cpu::pinInputs) == 2);
        x.load(rcx, count);
        x.arithMem(Cmp, rcx, cpuMem(offsetof(Cpu, pinLogSize)));
        leave(x.jumpIf(AE));
        x.shlImm(rcx, 4);
        x.arithMem(Add, rcx, cpuMem(offsetof(Cpu, pinLog)), true);
        x.load(rdx, cpuMem(offsetof(Cpu, quietEnd)), true);
        x.arith(Sub, rdx, budgetReg, true);
        x.arithImm(Sub, rdx, wr.cycles, true);
        x.store(Mem{rcx, static_cast<int32_t>(offsetof(PinLogEntry, cycle))}, rdx, 64);
        x.store(Mem{rcx, latches + static_cast<int32_t>(port)}, rax, 8);
        x.loadByte(rdx, Mem{cpuReg, static_cast<int32_t>(reg::PORTA + (port ^ 1))});
        x.store(Mem{rcx, latches + static_cast<int32_t>(port ^ 1)}, rdx, 8);
        x.loadWord(rdx, cpuMem(offsetof(Cpu, pinInputs)));
        x.store(Mem{rcx, static_cast<int32_t>(offsetof(PinLogEntry, inputs))}, rdx, 16);
        x.incDword(count);
        x.store(field(offsetof(PortWatch, seenLatch)), rax, 8);
        x.bind(unseen, x.position());
        x.bind(unwatched, x.position());
        storePortLatch(port);
        x.bind(x.jump(), wr.back);
        // A write the stages must see: an edge the one pin watcher answered, or else it leaves.
        x.bind(staged, x.position());
        std::vector<size_t> leaves;
        x.bind(answeredEdge(wr.cycles, port, leaves), wr.back);
        for (size_t site : leaves) leave(site);
    }
    watchedPortWrites.clear();
}

size_t PieceTranslator::answeredEdge(uint32_t cycles, uint32_t port, std::vector<size_t>& leaves) {
    const auto answer = [](size_t offset) { return cpuMem(offsetof(Cpu, edgeAnswer) + offset); };
    // Indexed by edx: the pin's level before the edge, then the kind of edge.
    const auto byHigh = [](size_t offset, uint8_t scale) {
        return Mem{cpuReg, static_cast<int32_t>(offsetof(Cpu, edgeAnswer) + offset), rdx, scale};
    };
    const auto inputs = [](uint32_t q) { return cpuMem(offsetof(Cpu, pinInputs) + q); };
    x.testByteImm(answer(offsetof(EdgeAnswer, published)), 0xFF);
    leaves.push_back(x.jumpIf(E));
    x.loadByte(rcx, answer(offsetof(EdgeAnswer, port)));
    x.arithImm(Cmp, rcx, static_cast<int32_t>(port));
    leaves.push_back(x.jumpIf(NE));
    // The port as the outside sees it after the write: latch ^ ((latch ^ inputs) & tris).
    x.loadByte(rcx, inputs(port));
    x.arith(Xor, rcx, rax);
    x.arithByteMem(And, rcx, Mem{cpuReg, static_cast<int32_t>(reg::TRISA + port)});
    x.arith(Xor, rcx, rax);
    x.loadByte(rdx, answer(offsetof(EdgeAnswer, high)));
    x.push(rcx);  // the port seen, for a plain rise
    x.arithByteMem(And, rcx, byHigh(offsetof(EdgeAnswer, check), 0));
    x.arithByteMem(Cmp, rcx, byHigh(offsetof(EdgeAnswer, expect), 0));
    size_t matched = x.jumpIf(E);
    // Else a plain rise (kind 3), or the stages'.
    x.pop(rcx);
    x.test(rdx, rdx);
    leaves.push_back(x.jumpIf(NE));
    x.arithByteMem(And, rcx, answer(offsetof(EdgeAnswer, plainCheck)));
    x.arithByteMem(Cmp, rcx, answer(offsetof(EdgeAnswer, plainExpect)));
    leaves.push_back(x.jumpIf(NE));
    x.movImm(rdx, 3);
    size_t plainRise = x.jump();
    x.bind(matched, x.position());
    x.pop(rcx);
    x.test(rdx, rdx);
    size_t fall = x.jumpIf(NE);
    // A rise: its kind in edx, 0 before riseBefore, else 2, with the cycles before this instruction
    // quietEnd - budget - its block's rest from it.
    x.load(rcx, cpuMem(offsetof(Cpu, quietEnd)), true);
    x.arith(Sub, rcx, budgetReg, true);
    x.arithImm(Sub, rcx, cycles, true);
    x.load(rdx, answer(offsetof(EdgeAnswer, riseBefore)), true);
    x.arith(Cmp, rcx, rdx, true);
    x.set(AE, rdx);
    x.zeroExtendByte(rdx, rdx);
    x.arith(Add, rdx, rdx);
    x.bind(fall, x.position());
    x.bind(plainRise, x.position());
    // Port B's input bits after the edge against the change reference (a write of port B takes
    // its inputs before the drive): no RB change may start while RBIF is clear.
    x.loadByte(rcx, inputs(1));
    x.arithByteMem(And, rcx, byHigh(offsetof(EdgeAnswer, keep) + 1, 1));
    x.arithByteMem(Or, rcx, byHigh(offsetof(EdgeAnswer, bits) + 1, 1));
    x.arithByteMem(Xor, rcx, port == 1 ? inputs(1) : cpuMem(offsetof(Cpu, rbChangeRef)));
    x.arithByteMem(And, rcx, Mem{cpuReg, reg::TRISB});
    x.testByteRegImm(rcx, 0xF0);
    size_t noChange = x.jumpIf(E);
    x.testByteImm(Mem{cpuReg, reg::INTCON}, intcon::RBIF);
    leaves.push_back(x.jumpIf(E));
    x.bind(noChange, x.position());
    // The edge: the latch, the change reference, each port's input bits and drivers, what the
    // watchers saw, and the answer's own record of it.
    x.store(Mem{cpuReg, static_cast<int32_t>(reg::PORTA + port)}, rax, 8);
    if (port == 1) {
        x.loadByte(rcx, inputs(1));
        x.store(cpuMem(offsetof(Cpu, rbChangeRef)), rcx, 8);
    }
    for (uint32_t q = 0; q < 2; ++q) {
        x.loadByte(rcx, inputs(q));
        x.arithByteMem(And, rcx, byHigh(offsetof(EdgeAnswer, keep) + q, 1));
        x.arithByteMem(Or, rcx, byHigh(offsetof(EdgeAnswer, bits) + q, 1));
        x.store(inputs(q), rcx, 8);
        const Mem driven = cpuMem(offsetof(Cpu, pinDriven) + q);
        x.loadByte(rcx, driven);
        x.arithByteMem(And, rcx, byHigh(offsetof(EdgeAnswer, keep) + q, 1));
        x.arithByteMem(Or, rcx, byHigh(offsetof(EdgeAnswer, driven) + q, 1));
        x.store(driven, rcx, 8);
        const int32_t w = static_cast<int32_t>(offsetof(Cpu, portWatch) + q * sizeof(PortWatch));
        x.loadByte(rcx, Mem{cpuReg, static_cast<int32_t>(reg::PORTA + q)});
        x.store(Mem{cpuReg, w + static_cast<int32_t>(offsetof(PortWatch, seenLatch))}, rcx, 8);
        x.loadByte(rcx, inputs(q));
        x.store(Mem{cpuReg, w + static_cast<int32_t>(offsetof(PortWatch, seenInputs))}, rcx, 8);
        x.storeByteImm(Mem{cpuReg, w + static_cast<int32_t>(offsetof(PortWatch, stale))}, 0);
    }
    // high: 0 after the fall (kind 1), 2 after a plain rise (the answer withdrawn), else 1 with
    // rose 1 + the kind.
    x.arithImm(Cmp, rdx, 1);
    size_t fell = x.jumpIf(E);
    x.arithImm(Cmp, rdx, 3);
    size_t plain = x.jumpIf(E);
    x.storeByteImm(answer(offsetof(EdgeAnswer, high)), 1);
    x.arithImm(Add, rdx, 1);
    x.store(answer(offsetof(EdgeAnswer, rose)), rdx, 8);
    size_t marked = x.jump();
    x.bind(plain, x.position());
    x.storeByteImm(answer(offsetof(EdgeAnswer, high)), 2);
    x.storeByteImm(answer(offsetof(EdgeAnswer, published)), 0);
    size_t withdrawn = x.jump();
    x.bind(fell, x.position());
    x.storeByteImm(answer(offsetof(EdgeAnswer, high)), 0);
    x.bind(marked, x.position());
    x.bind(withdrawn, x.position());
    x.storeByteImm(answer(offsetof(EdgeAnswer, answered)), 1);
    return x.jump();
}

void PieceTranslator::leaveIfInterruptLetIn(const BlockEntry& e, uint32_t p) {
    x.testByteRegImm(rax, intcon::GIE);
    size_t noGie = x.jumpIf(E);
    leaveIfFlagged(e, p);
    x.bind(noGie, x.position());
}

void PieceTranslator::leaveIfFlagged(const BlockEntry& e, uint32_t p) {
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

void PieceTranslator::intconWrite(const BlockEntry& e, uint32_t p) {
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

}  // namespace kestrel::translation

#endif

// The register cache of a piece: plain file registers in four host registers, given up least
// recently used first and stored on every path out; and the registers a loop pins, loaded once
// when the piece is entered and kept across its passes.
#include "cpu/piece_translator.h"

#if defined(__x86_64__)

#include <algorithm>

namespace kestrel::translation {

void PieceTranslator::resetCache() {
    for (Slot& slot : slots) slot = Slot{slot.reg};
    useCount = 0;
    for (size_t i = 0; i < pinned.size(); ++i) {
        slots[i].file = pinned[i];
        slots[i].dirty = true;
    }
}

int PieceTranslator::slotOperand(const BlockEntry& e) {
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

void PieceTranslator::successors(uint32_t a, std::vector<uint32_t>& out, bool inner) const {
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

std::vector<int> PieceTranslator::pinnedRegisters(uint32_t a) {
    cachedInputs = chipModel ? 3 : 0;
    cachedLatches = 0;
    std::vector<uint32_t> next;
    successors(a, next, false);
    if (std::find(next.begin(), next.end(), a) == next.end()) return {};
    std::vector<int> used;
    bool indirect = false;
    uint32_t written = 0, changedBits = 0;  // the ports the loop writes, and changes bits of
    auto scan = [&](uint32_t b) {
        uint32_t length = std::min<uint32_t>(blocks[b].length, maxPiece);
        for (uint32_t i = b; i < b + length; ++i) {
            if (!translatable(blocks[i])) break;
            indirect |= indirectAccess(blocks[i]);
            if (int port = writtenPort(blocks[i]); port >= 0) {
                written |= 1u << port;
                uint8_t op = straightOp(blocks[i].handler);
                if (op == BcfRA || op == BsfRA || op == BcfRB || op == BsfRB) changedBits |= 1u << port;
            }
            int f = slotOperand(blocks[i]);
            if (f >= 0 && std::find(used.begin(), used.end(), f) == used.end()) used.push_back(f);
        }
    };
    scan(a);
    for (uint32_t b : next)
        if (inlinable(b)) scan(b);
    if (indirect) return {};
    // The input bits of a port the loop only reads never change in it: they are read from memory.
    // The latches, where they do not fit with the input bits, are left in memory first.
    const size_t files = used.size();
    if (chipModel) {
        for (uint32_t port = 0; port < 2; ++port)
            if (written & (1u << port)) used.push_back(inputsFile(port));
        const size_t withInputs = used.size();
        for (uint32_t port = 0; port < 2; ++port)
            if (changedBits & (1u << port)) used.push_back(static_cast<int>(reg::PORTA + port));
        cachedInputs = written;
        cachedLatches = changedBits;
        if (used.size() > slots.size()) {
            used.resize(withInputs);
            cachedLatches = 0;
        }
        if (used.size() <= slots.size()) return used;
    }
    // Without the ports the loop keeps its file registers, and works the ports in memory.
    used.resize(files);
    cachedInputs = 0;
    cachedLatches = 0;
    if (used.size() <= slots.size()) return used;
    cachedInputs = chipModel ? 3 : 0;
    return {};
}

Reg PieceTranslator::cacheFor(int t, bool read) {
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

void PieceTranslator::changed(int t) {
    for (Slot& slot : slots)
        if (slot.file == t) slot.dirty = true;
}

void PieceTranslator::writeBack() {
    for (auto [file, reg] : heldStores()) x.store(Mem{cpuReg, file}, reg, 8);
}

std::vector<std::pair<int, Reg>> PieceTranslator::heldStores() const {
    std::vector<std::pair<int, Reg>> stores;
    for (const Slot& slot : slots)
        if (slot.file >= 0 && slot.dirty) stores.emplace_back(slot.file, slot.reg);
    return stores;
}

}  // namespace kestrel::translation

#endif

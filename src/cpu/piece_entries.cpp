// Where pieces start, and which instructions a piece can take: everything the interpreter runs on
// plain registers, the literal operations, GOTO, CALL and the returns, INTCON writes, reads of the
// images readable in both banks, the ports and PCLATH writes.
#include "cpu/piece_translator.h"

#if defined(__x86_64__)

#include <algorithm>

namespace kestrel::translation {

bool translatable(const BlockEntry& e) {
    if (e.handler >= firstEnding) {
        switch (e.handler - firstEnding) {
        case Goto:
        case Call:
        case Return:
        case Retlw:
        case Retfie:
        case MovwfPcl:
        case PclF:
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
    case BsfRB:
    case BcfS:
    case BsfS:
    case MovwfS:
    case IndirectF:
    case MovwfN:
    case ClrfN:
    case BcfN:
    case BsfN:
    case ClrfRA:
    case ClrfRB:
    case MovwfH:
    case ClrfH:
    case BcfH:
    case BsfH:
    case PclathF: return true;
    default:
        if (byteOpForm(op, 0) || byteOpForm(op, 1)) return true;
        return byteOpForm(op, 2) && bankedReadable(e.operand);
    }
}

// Pieces start where blocks are entered: the reset and interrupt vectors, the targets of GOTO
// and CALL in the first 1024 words, the return address of every CALL, both successors of every
// skip, the RETLW words after a PCL write (a table), the address after every instruction the engine
// or the interpreter runs, and where a piece hands over. An address reached otherwise (another
// computed jump, an interrupt's return) runs in the interpreter up to the next block.
std::array<bool, programWords> pieceEntries(const std::array<BlockEntry, programWords>& blocks) {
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
        if (op == MovwfPcl || op == PclF) {
            // A table's entries: the RETLW words that follow a computed jump.
            for (uint32_t t = a + 1; t < programWords && blocks[t].handler == firstEnding + Retlw; ++t) want(t);
            continue;
        }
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
    return hasPiece;
}

}  // namespace kestrel::translation

#endif

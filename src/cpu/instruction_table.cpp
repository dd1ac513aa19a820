#include "cpu/instruction_table.h"

#include <array>

namespace kestrel {

namespace {

using K = OperandKind;
using D = DispatchClass;

// Group 0 (00 0000 xxxx xxxx) is where the three users of the table must agree on the edges, and
// this is where they are decided:
// - d = 1 is MOVWF;
// - 0x00, 0x20, 0x40 and 0x60 are NOP;
// - RETURN, RETFIE, OPTION, SLEEP, CLRWDT, TRIS 5 and TRIS 6 are their own words;
// - 0x0067 is shown as TRIS 07 and assembles from "tris 7", but the chip has no third port, so it
//   executes as NOP;
// - every other word is shown as NOPU (unassigned), executes as NOP and cannot be assembled.
// Elsewhere 0x3B00-0x3BFF is shown as NOP and does nothing; "nop" assembles to 0x0000.
constexpr InstructionForm rows[] = {
    {0x3F80, 0x0080, "MOVWF", K::File, D::Movwf, true},
    {0x3F9F, 0x0000, "NOP", K::None, D::Nop, true},
    {0x3FFF, 0x0008, "RETURN", K::None, D::Returns, true},
    {0x3FFF, 0x0009, "RETFIE", K::None, D::Returns, true},
    {0x3FFF, 0x0062, "OPTION", K::None, D::Control, true},
    {0x3FFF, 0x0063, "SLEEP", K::None, D::Control, true},
    {0x3FFF, 0x0064, "CLRWDT", K::None, D::Control, true},
    {0x3FFF, 0x0065, "TRIS", K::TrisPort, D::Control, true},
    {0x3FFF, 0x0066, "TRIS", K::TrisPort, D::Control, false},
    {0x3FFF, 0x0067, "TRIS", K::TrisPort, D::Nop, false},
    {0x3F80, 0x0000, "NOPU", K::None, D::Nop, false},
    {0x3F80, 0x0100, "CLRW", K::None, D::Clear, true},
    {0x3F80, 0x0180, "CLRF", K::File, D::Clear, true},
    {0x3F00, 0x0200, "SUBWF", K::FileDest, D::Subwf, true},
    {0x3F00, 0x0300, "DECF", K::FileDest, D::Decf, true},
    {0x3F00, 0x0400, "IORWF", K::FileDest, D::Iorwf, true},
    {0x3F00, 0x0500, "ANDWF", K::FileDest, D::Andwf, true},
    {0x3F00, 0x0600, "XORWF", K::FileDest, D::Xorwf, true},
    {0x3F00, 0x0700, "ADDWF", K::FileDest, D::Addwf, true},
    {0x3F00, 0x0800, "MOVF", K::FileDest, D::Movf, true},
    {0x3F00, 0x0900, "COMF", K::FileDest, D::Comf, true},
    {0x3F00, 0x0A00, "INCF", K::FileDest, D::Incf, true},
    {0x3F00, 0x0B00, "DECFSZ", K::FileDest, D::Decfsz, true},
    {0x3F00, 0x0C00, "RRF", K::FileDest, D::Rrf, true},
    {0x3F00, 0x0D00, "RLF", K::FileDest, D::Rlf, true},
    {0x3F00, 0x0E00, "SWAPF", K::FileDest, D::Swapf, true},
    {0x3F00, 0x0F00, "INCFSZ", K::FileDest, D::Incfsz, true},
    {0x3C00, 0x1000, "BCF", K::FileBit, D::Bcf, true},
    {0x3C00, 0x1400, "BSF", K::FileBit, D::Bsf, true},
    {0x3C00, 0x1800, "BTFSC", K::FileBit, D::Btfsc, true},
    {0x3C00, 0x1C00, "BTFSS", K::FileBit, D::Btfss, true},
    {0x3800, 0x2000, "CALL", K::Address11, D::Call, true},
    {0x3800, 0x2800, "GOTO", K::Address11, D::Goto, true},
    {0x3C00, 0x3000, "MOVLW", K::Literal8, D::Movlw, true},
    {0x3C00, 0x3400, "RETLW", K::Literal8, D::Retlw, true},
    {0x3F00, 0x3800, "IORLW", K::Literal8, D::Iorlw, true},
    {0x3F00, 0x3900, "ANDLW", K::Literal8, D::Andlw, true},
    {0x3F00, 0x3A00, "XORLW", K::Literal8, D::Xorlw, true},
    {0x3F00, 0x3B00, "NOP", K::None, D::Unassigned, false},
    {0x3E00, 0x3C00, "SUBLW", K::Literal8, D::Sublw, true},
    {0x3E00, 0x3E00, "ADDLW", K::Literal8, D::Addlw, true},
};
constexpr uint8_t rowCount = sizeof rows / sizeof rows[0];

// The row of every 14-bit word, worked out once by the compiler.
constexpr std::array<uint8_t, 0x4000> rowOfWord = [] {
    std::array<uint8_t, 0x4000> rowOf{};
    for (unsigned w = 0; w < 0x4000; ++w) {
        uint8_t r = 0;
        while (r < rowCount && (w & rows[r].mask) != rows[r].match) ++r;
        rowOf[w] = r;
    }
    return rowOf;
}();

constexpr bool everyWordHasARow() {
    for (uint8_t r : rowOfWord)
        if (r == rowCount) return false;
    return true;
}
static_assert(everyWordHasARow());

constexpr bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The assembler's rows: each mnemonic once, and its base word decodes to the same row, so that
// what it builds disassembles under the name it was typed as.
constexpr bool assembledRowsAreSound() {
    for (uint8_t r = 0; r < rowCount; ++r) {
        if (!rows[r].assembled) continue;
        if (rowOfWord[baseWord(rows[r]) | (rows[r].operand == K::TrisPort ? 5 : 0)] != r) return false;
        for (uint8_t s = r + 1; s < rowCount; ++s)
            if (rows[s].assembled && equalNoCase(rows[r].mnemonic, rows[s].mnemonic)) return false;
    }
    return true;
}
static_assert(assembledRowsAreSound());

}  // namespace

std::span<const InstructionForm> instructionTable() { return rows; }

const InstructionForm& decodeInstruction(uint16_t word) { return rows[rowOfWord[word & 0x3FFF]]; }

const InstructionForm* findAssembledMnemonic(std::string_view mnemonic) {
    for (const InstructionForm& row : rows)
        if (row.assembled && equalNoCase(row.mnemonic, mnemonic)) return &row;
    return nullptr;
}

}  // namespace kestrel

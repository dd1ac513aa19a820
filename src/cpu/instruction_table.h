// The instruction set of the 14-bit core as one table: which words form which instruction, how it
// is spelled, what its operands are and which of the run engine's handlers executes it. The run
// engine's decoder, the disassembler and the line assembler are all built from it, so the three
// agree on every edge (which words of group 0 are NOP, that TRIS 7 is shown but does nothing, ...).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrel {

// The operand forms of the instructions and where their bits sit in the word.
enum class OperandKind : uint8_t {
    None,
    File,       // f: bits 6-0
    FileDest,   // f, d: bits 6-0 and bit 7 (1 = F, 0 = W)
    FileBit,    // f, b: bits 6-0 and bits 9-7
    Literal8,   // k: bits 7-0
    Address11,  // k: bits 10-0
    TrisPort,   // the port, 5 to 7: bits 2-0 (shown from bits 3-0)
};

// The bits of the word an operand kind occupies.
constexpr uint16_t operandBits(OperandKind kind) {
    switch (kind) {
    case OperandKind::None: return 0;
    case OperandKind::File: return 0x007F;
    case OperandKind::FileDest: return 0x00FF;
    case OperandKind::FileBit: return 0x03FF;
    case OperandKind::Literal8: return 0x00FF;
    case OperandKind::Address11: return 0x07FF;
    case OperandKind::TrisPort: return 0x0007;
    }
    return 0;
}

// The run engine's handler groups. Each value is the handler's index in the engine's dispatch
// table: the opcode group (bits 13-8) of the handler's first word, except for the three handlers
// group 0 splits off, which come after the 64 groups and the engine's two own entries.
enum class DispatchClass : uint8_t {
    Nop = 0x00, Clear = 0x01, Subwf = 0x02, Decf = 0x03, Iorwf = 0x04, Andwf = 0x05, Xorwf = 0x06,
    Addwf = 0x07, Movf = 0x08, Comf = 0x09, Incf = 0x0A, Decfsz = 0x0B, Rrf = 0x0C, Rlf = 0x0D,
    Swapf = 0x0E, Incfsz = 0x0F, Bcf = 0x10, Bsf = 0x14, Btfsc = 0x18, Btfss = 0x1C, Call = 0x20,
    Goto = 0x28, Movlw = 0x30, Retlw = 0x34, Iorlw = 0x38, Andlw = 0x39, Xorlw = 0x3A, Unassigned = 0x3B,
    Sublw = 0x3C, Addlw = 0x3E,
    Movwf = 66,    // 00 0000 1fff ffff
    Returns = 67,  // RETURN, RETFIE
    Control = 68,  // OPTION, SLEEP, CLRWDT, TRIS 5, TRIS 6
};

// One form of an instruction: the words w with (w & mask) == match, unless an earlier row took
// them. Operand bits are 0 in match (TRIS's port aside).
struct InstructionForm {
    uint16_t mask;
    uint16_t match;
    std::string_view mnemonic;  // as the disassembler prints it and the assembler reads it
    OperandKind operand;
    DispatchClass dispatch;
    bool assembled;  // the line assembler builds this mnemonic from this row (one row per mnemonic)
};

// Every row, in the order words are matched against them.
std::span<const InstructionForm> instructionTable();

// The row of a word (only its low 14 bits count); every word has one.
const InstructionForm& decodeInstruction(uint16_t word);

// The row the line assembler builds a mnemonic from (matched without regard to case), or null.
const InstructionForm* findAssembledMnemonic(std::string_view mnemonic);

// The word the assembler starts from: the row's match with the operand bits clear.
constexpr uint16_t baseWord(const InstructionForm& form) {
    return static_cast<uint16_t>(form.match & ~operandBits(form.operand));
}

}  // namespace kestrel

/*
 * Turns one word of program memory into a text line with fixed columns: the word's instruction
 * form, found by decodeInstruction, decides which operand fields are printed. disassembleLine
 * writes through a LineBuilder straight into the struct it returns, and printDisassembly sends
 * that line to the console. Program memory is only read.
 */
#include "inspect/disassembler.h"

#include <cstdio>
#include <string_view>

#include "cpu/instruction_fields.h"
#include "cpu/instruction_table.h"
#include "inspect/symbols.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// Writes into a buffer it does not own, which must hold capacity bytes. Text that does not fit is
// dropped without notice, one byte being kept for the NUL.
struct LineBuilder {
    char* text;
    size_t length = 0;
    static constexpr size_t capacity = sizeof(DisassemblyLine::text);

    void append(std::string_view s) {
        for (char c : s)
            if (length + 1 < capacity) text[length++] = c;
        text[length] = '\0';
    }
    void padTo(size_t column) {
        while (length < column && length + 1 < capacity) text[length++] = ' ';
        text[length] = '\0';
    }
    // Blanks up to the next multiple of 8, at least one.
    void tab() { padTo((length / 8 + 1) * 8); }
    void cut(size_t column) {
        if (length > column) length = column;
        text[length] = '\0';
    }
};

}  // namespace

DisassemblyLine disassembleLine(const Simulator& sim, uint16_t address) {
    DisassemblyLine line{};
    LineBuilder b{line.text};
    uint16_t a = address % programWords;
    uint16_t w = sim.cpu.program[a] & 0x3FFF;
    uint8_t f = insn::file(w);
    char field[24];

    std::snprintf(field, sizeof field, "%04x ", a);
    b.append(field);
    b.append(symbolNameAt(sim.symbols, a));
    b.append(" ");
    // Padding lifts short labels to column 18 and the cut trims long ones, so the word starts at
    // column 18 and the mnemonic at 24.
    b.padTo(18);
    b.cut(18);
    std::snprintf(field, sizeof field, "%04x  ", w);
    b.append(field);

    const InstructionForm& form = decodeInstruction(w);
    b.append(form.mnemonic);
    switch (form.operand) {
    case OperandKind::None: return line;
    case OperandKind::File:
    case OperandKind::FileDest:
    case OperandKind::FileBit: {
        b.tab();
        // An empty name, from the setting or from the lookup, means the file number is printed in
        // hex.
        const std::string_view name = sim.listing.registerNames ? registerOperandName(sim.symbols, f) : std::string_view{};
        if (name.empty()) {
            std::snprintf(field, sizeof field, "%02x", f);
            b.append(field);
        } else {
            b.append(name);
        }
        if (form.operand == OperandKind::FileDest) b.append(insn::toFile(w) ? ",F" : ",W");
        if (form.operand == OperandKind::FileBit) {
            std::snprintf(field, sizeof field, ",%x", insn::bit(w));
            b.append(field);
        }
        return line;
    }
    case OperandKind::Literal8: std::snprintf(field, sizeof field, "%02x", insn::literal8(w)); break;
    case OperandKind::Address11: std::snprintf(field, sizeof field, "%03x", insn::address11(w)); break;
    case OperandKind::TrisPort: std::snprintf(field, sizeof field, "%02x", insn::tris(w)); break;
    }
    b.tab();
    b.append(field);
    // RETLW tables are mostly text: printable literals are shown as their character.
    uint8_t k = insn::literal8(w);
    // The word 3441 shows 41 at column 32 and, after the tab, ;A at column 40.
    if (form.dispatch == DispatchClass::Retlw && k > 0x20 && k < 0x80) {
        b.tab();
        std::snprintf(field, sizeof field, ";%c", k);
        b.append(field);
    }
    return line;
}

void printDisassembly(Simulator& sim, uint16_t address) {
    DisassemblyLine line = disassembleLine(sim, address);
    sim.console.print(line.text);
    sim.console.print("\n");
}

}  // namespace kestrel

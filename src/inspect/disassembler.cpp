#include "inspect/disassembler.h"

#include <cstdio>
#include <string_view>

#include "cpu/instruction_fields.h"
#include "inspect/symbols.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

enum class Operand : uint8_t { None, File, FileDest, FileBit, Literal, Address };

struct Mnemonic {
    const char* name;
    Operand operand;
};

// Rows by bits 13-8 of the word; 0x00 (group 0) and 0x01 (CLRW/CLRF) are decided by d.
constexpr Mnemonic mnemonicTable[64] = {
    {nullptr, Operand::None},        {nullptr, Operand::None},
    {"SUBWF", Operand::FileDest},    {"DECF", Operand::FileDest},
    {"IORWF", Operand::FileDest},    {"ANDWF", Operand::FileDest},
    {"XORWF", Operand::FileDest},    {"ADDWF", Operand::FileDest},
    {"MOVF", Operand::FileDest},     {"COMF", Operand::FileDest},
    {"INCF", Operand::FileDest},     {"DECFSZ", Operand::FileDest},
    {"RRF", Operand::FileDest},      {"RLF", Operand::FileDest},
    {"SWAPF", Operand::FileDest},    {"INCFSZ", Operand::FileDest},
    {"BCF", Operand::FileBit},       {"BCF", Operand::FileBit},
    {"BCF", Operand::FileBit},       {"BCF", Operand::FileBit},
    {"BSF", Operand::FileBit},       {"BSF", Operand::FileBit},
    {"BSF", Operand::FileBit},       {"BSF", Operand::FileBit},
    {"BTFSC", Operand::FileBit},     {"BTFSC", Operand::FileBit},
    {"BTFSC", Operand::FileBit},     {"BTFSC", Operand::FileBit},
    {"BTFSS", Operand::FileBit},     {"BTFSS", Operand::FileBit},
    {"BTFSS", Operand::FileBit},     {"BTFSS", Operand::FileBit},
    {"CALL", Operand::Address},      {"CALL", Operand::Address},
    {"CALL", Operand::Address},      {"CALL", Operand::Address},
    {"CALL", Operand::Address},      {"CALL", Operand::Address},
    {"CALL", Operand::Address},      {"CALL", Operand::Address},
    {"GOTO", Operand::Address},      {"GOTO", Operand::Address},
    {"GOTO", Operand::Address},      {"GOTO", Operand::Address},
    {"GOTO", Operand::Address},      {"GOTO", Operand::Address},
    {"GOTO", Operand::Address},      {"GOTO", Operand::Address},
    {"MOVLW", Operand::Literal},     {"MOVLW", Operand::Literal},
    {"MOVLW", Operand::Literal},     {"MOVLW", Operand::Literal},
    {"RETLW", Operand::Literal},     {"RETLW", Operand::Literal},
    {"RETLW", Operand::Literal},     {"RETLW", Operand::Literal},
    {"IORLW", Operand::Literal},     {"ANDLW", Operand::Literal},
    {"XORLW", Operand::Literal},     {"NOP", Operand::None},
    {"SUBLW", Operand::Literal},     {"SUBLW", Operand::Literal},
    {"ADDLW", Operand::Literal},     {"ADDLW", Operand::Literal},
};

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

// Group 0 with d = 0: the operand-less instructions and TRIS.
const char* groupZero(uint8_t low7) {
    switch (low7) {
    case 0x00: case 0x20: case 0x40: case 0x60: return "NOP";
    case 0x08: return "RETURN";
    case 0x09: return "RETFIE";
    case 0x62: return "OPTION";
    case 0x63: return "SLEEP";
    case 0x64: return "CLRWDT";
    case 0x65: case 0x66: case 0x67: return "TRIS";
    default: return "NOPU";
    }
}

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
    b.padTo(18);
    b.cut(18);
    std::snprintf(field, sizeof field, "%04x  ", w);
    b.append(field);

    uint16_t group = insn::group(w);
    Mnemonic m = mnemonicTable[group];
    if (group == 0x00) {
        if (insn::toFile(w)) {
            m = {"MOVWF", Operand::File};
        } else {
            b.append(groupZero(f));
            if (f >= 0x65 && f <= 0x67) {
                b.tab();
                std::snprintf(field, sizeof field, "%02x", insn::tris(w));
                b.append(field);
            }
            return line;
        }
    } else if (group == 0x01) {
        m = insn::toFile(w) ? Mnemonic{"CLRF", Operand::File} : Mnemonic{"CLRW", Operand::None};
    }

    b.append(m.name);
    switch (m.operand) {
    case Operand::None: return line;
    case Operand::File: std::snprintf(field, sizeof field, "%02x", f); break;
    case Operand::FileDest: std::snprintf(field, sizeof field, "%02x,%c", f, insn::toFile(w) ? 'F' : 'W'); break;
    case Operand::FileBit: std::snprintf(field, sizeof field, "%02x,%x", f, insn::bit(w)); break;
    case Operand::Literal: std::snprintf(field, sizeof field, "%02x", insn::literal8(w)); break;
    case Operand::Address: std::snprintf(field, sizeof field, "%03x", insn::address11(w)); break;
    }
    b.tab();
    b.append(field);
    uint8_t k = insn::literal8(w);
    if (group >= 0x34 && group <= 0x37 && k > 0x20 && k < 0x80) {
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

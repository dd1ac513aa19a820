// assemble: its prompt loop, and the line assembler built on the instruction table.
#include "inspect/assembler.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "cpu/instruction_table.h"
#include "inspect/expression.h"
#include "screen/line_editor.h"
#include "screen/windows.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

enum class Directive : uint8_t { None, Org, Db, Dw, Dt };

Directive findDirective(const char* token) {
    if (equalNoCase(token, "ORG") == 0) return Directive::Org;
    if (equalNoCase(token, "DB") == 0) return Directive::Db;
    if (equalNoCase(token, "DW") == 0) return Directive::Dw;
    if (equalNoCase(token, "DT") == 0) return Directive::Dt;
    return Directive::None;
}

// A ";" ends the line as its text's end does: the rest is a comment.
bool lineEnded(const CommandLine& line) { return line.atEnd() || line.current() == ';'; }

// Operands are plain numbers (or names made of hex digits, which the evaluator looks up as
// symbols first): anything else, an expression included, is not taken.
bool numericOperand(Simulator& sim, const char* token, uint32_t& value) {
    return isNumberText(token) && parseValue(sim, token, value);
}

// Takes the next token into the token buffer; false when there is none (or only an "&").
bool operandToken(CommandLine& line) { return nextToken(line, line.tokenBuffer) && line.tokenBuffer[0] != '\0'; }

bool isQuote(char c) { return c == '\'' || c == '"'; }

AssembledLine nothing() { return {}; }

AssembledLine failed(Simulator& sim, const char* message) {
    parseError(sim, message);
    return nothing();
}

// The data list of DB, DW or DT: quoted texts give a word per character, other items are hex
// numbers below 0x10000. DB and DT keep the low byte (DT as a RETLW returning it), DW 14 bits.
AssembledLine dataLine(Simulator& sim, Directive directive) {
    CommandLine& line = sim.line;
    AssembledLine result;
    result.kind = AssembledLine::Kind::Data;
    auto add = [&](uint32_t v) {
        uint16_t word = directive == Directive::Dw ? static_cast<uint16_t>(v & 0x3FFF)
                        : directive == Directive::Dt ? static_cast<uint16_t>(0x3400 | (v & 0xFF))
                                                     : static_cast<uint16_t>(v & 0xFF);
        if (result.dataCount < CommandLine::size) result.data[result.dataCount++] = word;
    };
    for (;;) {
        // The separators nextToken steps over, so that a comment after the last item ends the list.
        while (line.current() == ' ' || line.current() == '\t' || line.current() == ',' || line.current() == '=')
            ++line.pos;
        if (lineEnded(line) || !nextToken(line, line.tokenBuffer)) return result;
        const char* token = line.tokenBuffer;
        size_t n = std::strlen(token);
        if (n > 0 && isQuote(token[0])) {
            // A text without its closing quote is not taken: its last character would be lost.
            if (n < 2 || token[n - 1] != token[0]) return failed(sim, "number?");
            for (size_t i = 1; i + 1 < n; ++i) add(static_cast<uint8_t>(token[i]));
            continue;
        }
        uint32_t v;
        if (!numericOperand(sim, token, v) || v >= 0x10000) return failed(sim, "number?");
        add(v);
    }
}

}  // namespace

AssembledLine assembleLine(Simulator& sim) {
    CommandLine& line = sim.line;
    char* token = line.tokenBuffer;
    if (line.current() == ';') return nothing();
    if (!nextToken(line, token)) return failed(sim, "opcode?");
    const InstructionForm* form = findAssembledMnemonic(token);
    Directive directive = form ? Directive::None : findDirective(token);
    if (!form && directive == Directive::None) return failed(sim, "opcode?");
    skipBlanks(line);

    if (directive == Directive::Db || directive == Directive::Dw || directive == Directive::Dt)
        return dataLine(sim, directive);

    AssembledLine result;
    result.kind = AssembledLine::Kind::Word;
    OperandKind kind = form ? form->operand : OperandKind::None;
    if (form && kind == OperandKind::None) {
        if (!lineEnded(line)) return failed(sim, "parameter?");
        result.value = form->match;
        return result;
    }

    // The first operand.
    if (lineEnded(line) || !operandToken(line)) return failed(sim, "parameter?");
    uint32_t v;
    if (!numericOperand(sim, token, v)) return failed(sim, "number?");
    if (directive == Directive::Org) {
        if (v > 0x3FF) return failed(sim, "number?");
        skipBlanks(line);
        if (!lineEnded(line)) return failed(sim, "parameter?");
        result.kind = AssembledLine::Kind::Origin;
        result.value = static_cast<uint16_t>(v);
        return result;
    }
    uint32_t word = baseWord(*form);
    switch (kind) {
    case OperandKind::File:
    case OperandKind::FileDest:
    case OperandKind::FileBit:
        if (v > 0x7F) return failed(sim, "file number?");
        word |= v;
        break;
    case OperandKind::Literal8:
        if (v > 0xFF) return failed(sim, "number?");
        word |= v;
        break;
    case OperandKind::Address11:
        if (v > 0x7FF) return failed(sim, "number?");
        word |= v;
        break;
    case OperandKind::TrisPort:
        if (v < 5 || v > 7) return failed(sim, "number?");
        word |= v;
        break;
    case OperandKind::None: break;
    }
    skipBlanks(line);

    // The second operand: a destination (F when left out) or a bit number.
    if (kind != OperandKind::FileDest && kind != OperandKind::FileBit) {
        if (!lineEnded(line)) return failed(sim, "parameter?");
        result.value = static_cast<uint16_t>(word);
        return result;
    }
    if (kind == OperandKind::FileDest && lineEnded(line)) {
        result.value = static_cast<uint16_t>(word | 0x80);
        return result;
    }
    if (line.current() != ',' || !operandToken(line)) return failed(sim, "parameter?");
    if (kind == OperandKind::FileDest) {
        if (equalNoCase(token, "F") == 0 || std::strcmp(token, "1") == 0) word |= 0x80;
        else if (equalNoCase(token, "W") != 0 && std::strcmp(token, "0") != 0) return failed(sim, "parameter?");
    } else {
        if (!numericOperand(sim, token, v) || v > 7) return failed(sim, "number?");
        word |= v << 7;
    }
    skipBlanks(line);
    if (!lineEnded(line)) return failed(sim, "parameter?");
    result.value = static_cast<uint16_t>(word);
    return result;
}

void cmdAssemble(Simulator& sim, int) {
    CommandLine& line = sim.line;
    ListingState& listing = sim.listing;
    // The whole value is checked, so that a mistyped 10010 is not taken as 0010.
    if (nextToken(line, line.tokenBuffer)) {
        uint32_t start = 0;
        const AddressToken given = programAddressToken(sim, start);
        if (given == AddressToken::Refused) return;
        const bool isValue = given == AddressToken::Value;
        if (!isValue) parseError(sim, "number?");
        if (!isValue || start >= programWords) {
            parseError(sim, "address?");
            return;
        }
        listing.nextAssembleAddress = static_cast<uint16_t>(start);
    }
    for (;;) {
        refreshWindows(sim);
        sim.platform.present();
        char prompt[8];
        std::snprintf(prompt, sizeof prompt, "%04X ", listing.nextAssembleAddress);
        readLine(sim, prompt, line.text);
        line.pos = 0;
        skipBlanks(line);
        if (line.atEnd()) return;
        AssembledLine result = assembleLine(sim);
        switch (result.kind) {
        case AssembledLine::Kind::Nothing: break;
        case AssembledLine::Kind::Origin: listing.nextAssembleAddress = result.value; break;
        case AssembledLine::Kind::Data:
            for (uint16_t i = 0; i < result.dataCount; ++i) {
                sim.cpu.program[listing.nextAssembleAddress % programWords] = result.data[i];
                listing.nextAssembleAddress = static_cast<uint16_t>((listing.nextAssembleAddress + 1) % programWords);
            }
            break;
        case AssembledLine::Kind::Word:
            sim.cpu.program[listing.nextAssembleAddress % programWords] = result.value;
            listing.nextAssembleAddress = static_cast<uint16_t>((listing.nextAssembleAddress + 1) % programWords);
            break;
        }
    }
}

}  // namespace kestrel

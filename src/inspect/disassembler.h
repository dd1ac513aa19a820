// One program memory word as one text line: address, label, word and instruction.
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

struct DisassemblyLine {
    char text[72];
};

// The line of the word at address (low 10 bits used).
DisassemblyLine disassembleLine(const Simulator& sim, uint16_t address);
// disassembleLine, printed with a line feed.
void printDisassembly(Simulator& sim, uint16_t address);

}  // namespace kestrel

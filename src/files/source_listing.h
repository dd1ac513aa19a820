// The program's source text shown line by line: the list command, and the rows the disassembly
// window shows while it shows the source.
#pragma once

#include <cstdint>
#include <string>

#include "inspect/line_map.h"

namespace kestrel {

struct Simulator;

// Where the next list without an argument goes on: the file and line after the last one shown,
// while the program counter and the cycle count are what they were then. A reset clears it.
struct SourceListState {
    uint16_t file = SourcePosition::noFile;
    uint32_t nextLine = 0;
    uint32_t pc = 0;
    uint64_t totalCycles = 0;
};

// One source line as list and the window show it: "->" on the program counter's line, "*" on a
// line with a breakpoint in force, the line number in five columns, two blanks and the text with
// its tabs expanded. The text is left out when the file was not found.
std::string sourceRowText(const Simulator& sim, SourcePosition position);

// True when an address breakpoint in force stops at a word that line made.
bool lineHasBreakpoint(const Simulator& sim, SourcePosition position);

}  // namespace kestrel

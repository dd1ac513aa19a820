// The text of a program's source files, read when its COD file is loaded; nothing is read later.
#pragma once

#include <string>

#include "inspect/line_map.h"

namespace kestrel {

struct Simulator;

// Reads every file the map names, looked for beside the COD file at codPath first (by the name
// the COD gives when it is relative, then by its last component), then at the path the COD gives.
// A file found nowhere is kept without text.
void readSourceFiles(LineMap& map, const std::string& codPath);

// The text of the line at position, for showing it. The first time a line of a file that was not
// found is asked for, the file is named once ("source file sub.inc not found").
const std::string* sourceLineToShow(Simulator& sim, SourcePosition position);

// A source line's text appended to out, with its tabs to the next multiple of 8 of its own
// columns and other control bytes as blanks; the blanks it ends in are dropped.
void appendSourceText(std::string& out, const std::string& text);

// After the report of the instruction at address: its source position and the text of the line
// ("main.asm:42  loop:  decfsz  count,f"), the position alone when the file was not found,
// nothing when no line made the word.
void printSourceLine(Simulator& sim, uint16_t address);

}  // namespace kestrel

// The line assembler behind the assemble command: one typed line of the 14-bit core's mnemonics
// becomes one instruction word, a run of data words (DB, DW, DT) or a new address (ORG).
#pragma once

#include <cstdint>

#include "shell/command_line.h"

namespace kestrel {

struct Simulator;

struct AssembledLine {
    enum class Kind : uint8_t {
        Nothing,  // a comment, or an error whose message has been printed
        Origin,   // value is the new address
        Data,     // data[0, dataCount)
        Word,     // value is the instruction word
    };
    Kind kind = Kind::Nothing;
    uint16_t value = 0;
    uint16_t dataCount = 0;
    uint16_t data[CommandLine::size];  // a line of 127 characters holds fewer items than this
};

// Assembles sim.line from its scan position. Every error is printed by parseError at the position
// where it was found.
AssembledLine assembleLine(Simulator& sim);

}  // namespace kestrel

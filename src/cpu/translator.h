// Translated blocks: the interpreter's blocks as x86-64 host code, one piece per program address
// that starts a block the translator can take whole. A piece runs its instructions with the
// interpreter's locals in host registers, then chains to the piece of the next block while the
// budget covers that block's cycles: straight to it where the next address is known, else
// through the table of pieces; a short GOTO block after a skip it takes in, and a piece that loops
// back to its own start keeps its file registers in host registers and counts passes that change
// nothing at once. It returns to the interpreter at an address without a piece, at an instruction
// that finds it needs the interpreter or the engine (a stack check that would stop, an INTCON
// write or a RETFIE that lets an interrupt in, an INDF access off the plain registers, a port write
// a pin watcher must see), or when the budget runs short (where the window ends at a TMR0 wrap,
// the interpreter runs its last cycles and enters the interrupt). The translation is made when a
// run starts and its blocks differ from those translated last; a run with breakpoints in force
// runs on a translation of its own blocks, which end before every instruction a breakpoint could
// stop.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/cpu.h"

namespace kestrel {

// The interpreter's locals, handed to translated code and back.
struct TranslatedState {
    Cpu* cpu;
    uint16_t* trace;
    const BlockEntry* blocks;  // the run's blocks: their cycles decide the chaining
    const void* const* code;   // the run's pieces by address, null where there is none
    int64_t budget;
    uint32_t pc;
    uint32_t traceIndex;
    uint32_t w;
    uint32_t c, dc, z;
};

// Whether this build can translate (x86-64 hosts only).
bool translationAvailable();

// Translates blocks into buffer and its pieces by address; without a translation (not available,
// or no memory) the buffer is empty and every piece null. With counts (the execution profile's
// flow counts, ExecutionProfile.flowCounts, which must outlive the code) the pieces count into it
// where control jumps, as the interpreter does while profiling. tests: the register breakpoint
// tests (EngineCache.regTests) of the blocks' watched entries (interp::isWatched), whose values the
// code holds: a translation belongs to the tests it was made with. chipModel: Cpu.chipModel, which
// the port reads and writes are made for: a translation belongs to it too.
void translateBlocks(const std::array<BlockEntry, programWords>& blocks, CodeBuffer& buffer,
                     std::array<const void*, programWords>& code, int64_t* counts, const RegValueTest* tests,
                     bool chipModel);

// Runs the piece at code with the state; returns with the state written back, state.pc the
// address to go on at, whose block's cycles are not taken from the budget.
void runTranslated(const EngineCache& engine, TranslatedState& state, const void* code);

}  // namespace kestrel

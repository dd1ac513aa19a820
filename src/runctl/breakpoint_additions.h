// Conditions, ignore counts and log texts on the entries of the sticky address breakpoints and of
// the register breakpoints: the condition, ignore and logpoint commands, their lines in the
// listings, and the decision an entry that carries any of them takes when it is hit. The decision
// is taken inside the run, at the hit: an entry that passes does not end the run, so the run's
// counters and limits go on as if nothing had happened.
#pragma once

#include <cstdint>

#include "runctl/breakpoints.h"

namespace kestrel {

struct Simulator;

// The sticky ranges were appended to the run's temporary table from slot firstSlot on: the engine
// asks addressBreakpointDecides at their hits when one of them carries additions.
void takeStickyDecisions(Simulator& sim, uint16_t firstSlot);
// The engine's question at an address breakpoint hit: true when the run stops there. A range of
// the command itself always stops; a sticky entry stops unless its additions pass it over.
bool addressBreakpointDecides(Simulator& sim, uint32_t pc);
// A register breakpoint entry (0-based) of the list in force would stop the access: true when it
// does. An entry without additions always does.
bool regBreakpointStops(Simulator& sim, int entry);
// After a run: the condition that could not be evaluated, if one stopped it.
void reportBreakpointFailure(Simulator& sim);

// The listings the breakpoints and regbreakpoints commands print.
void listStickyBreakpoints(Simulator& sim);
void listRegBreakpoints(Simulator& sim);
// The lines under an entry of a listing (none for an entry without additions); reg marks the
// register list, entry is 0-based.
void listBreakAdditions(Simulator& sim, const BreakAdditions& a, bool reg, int entry);

}  // namespace kestrel

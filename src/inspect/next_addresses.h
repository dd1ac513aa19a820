// Where unassemble and assemble continue when given no address.
#pragma once

namespace kestrel {

struct Simulator;

// The power-on reset: both next addresses become 0.
void resetNextAddresses(Simulator& sim);

}  // namespace kestrel

/*
 * Sets the addresses where unassemble and assemble resume back to zero.
 */
#include "inspect/next_addresses.h"

#include "shell/simulator.h"

namespace kestrel {

void resetNextAddresses(Simulator& sim) {
    sim.listing.nextUnassembleAddress = 0;
    sim.listing.nextAssembleAddress = 0;
}

}  // namespace kestrel

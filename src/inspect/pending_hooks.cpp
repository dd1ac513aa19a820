// Inspection services the processor model calls that are not built yet: each does nothing.
#include "inspect/next_addresses.h"

namespace kestrel {

void resetNextAddresses(Simulator&) {}

}  // namespace kestrel

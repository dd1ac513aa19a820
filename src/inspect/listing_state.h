// Where the next unassemble and assemble without a start address begin.
#pragma once

#include <cstdint>

namespace kestrel {

struct ListingState {
    uint16_t nextUnassembleAddress = 0;  // 0 after a power-on reset
    uint16_t nextAssembleAddress = 0;    // 0 after a power-on reset
};

}  // namespace kestrel

// Where the next unassemble and assemble without a start address begin.
#pragma once

#include <cstdint>

namespace kestrel {

struct ListingState {
    uint16_t nextUnassembleAddress = 0;  // 0 after a power-on reset
    uint16_t nextAssembleAddress = 0;    // 0 after a power-on reset
    // regnames: file register operands by name while a COD file's names are loaded.
    bool registerNames = true;
};

}  // namespace kestrel

#include "shell/simulator.h"

#include <new>

namespace kestrel {

Simulator::Simulator(Platform& p) : platform(p) {
    console.platform = &platform;
    // The two optional 64 KB stores, in this order; the second only when the first was granted.
    symbols.store.reset(new (std::nothrow) std::array<Symbol, SymbolTable::capacity>());
    if (symbols.store) i2c.store.reset(new (std::nothrow) std::array<uint8_t, 65536>());
}

Simulator::~Simulator() {
    console.closeLog();
    console.closeScript();
}

}  // namespace kestrel

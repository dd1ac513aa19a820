#include "inspect/symbols.h"

#include <cstring>

namespace kestrel {

void appendSymbol(SymbolTable& table, const char* name, int n, uint16_t value) {
    if (!table.store || table.count >= SymbolTable::capacity) return;
    Symbol& s = (*table.store)[table.count];
    std::memset(s.name, 0, sizeof s.name);
    if (n > static_cast<int>(sizeof s.name)) n = sizeof s.name;
    if (n > 0) std::memcpy(s.name, name, static_cast<size_t>(n));
    s.value = value;
    ++table.count;
}

void clearSymbols(SymbolTable& table) { table.count = 0; }

}  // namespace kestrel

/*
 * Keeps the symbols as an array in order of arrival and searches it from the front. appendSymbol
 * fills the next record and the constant bit of the same index, and both searches read the two
 * together: findSymbol goes from a name to a value, symbolNameAt from an address to a label.
 * Without a store, additions are ignored and searches find nothing.
 */
#include "inspect/symbols.h"

#include <cstring>

#include "shell/command_line.h"

namespace kestrel {

void appendSymbol(SymbolTable& table, const char* name, int n, uint16_t value, bool isConstant) {
    if (!table.store || table.count >= SymbolTable::capacity) return;
    Symbol& s = (*table.store)[table.count];
    // A name of 14 characters fills the field without a NUL, which is why symbolName also stops at
    // the field's size.
    std::memset(s.name, 0, sizeof s.name);
    if (n > static_cast<int>(sizeof s.name)) n = sizeof s.name;
    if (n > 0) std::memcpy(s.name, name, static_cast<size_t>(n));
    s.value = value;
    // Written for labels too, because clearSymbols resets only the count and an old bit may remain
    // at this index.
    table.constant[table.count] = isConstant;
    ++table.count;
}

void clearSymbols(SymbolTable& table) { table.count = 0; }

std::string_view symbolName(const Symbol& symbol) {
    size_t n = 0;
    while (n < sizeof symbol.name && symbol.name[n] != '\0') ++n;
    // The view points into the record itself, so it changes when the record is overwritten.
    return {symbol.name, n};
}

SymbolLookup findSymbol(const SymbolTable& table, const char* name, size_t n, uint16_t& value, bool* constant) {
    if (!table.store || table.count == 0 || n == 0) return SymbolLookup::NotFound;
    // Candidates agree in the first two bytes, so a one-character name finds only its own record.
    char first = lowerAscii(name[0]);
    char second = n > 1 ? lowerAscii(name[1]) : '\0';
    bool prefixSeen = false;
    uint16_t prefixValue = 0;
    for (int r = 0; r < table.count; ++r) {
        const Symbol& s = (*table.store)[r];
        std::string_view record = symbolName(s);
        char r0 = record.size() > 0 ? lowerAscii(record[0]) : '\0';
        char r1 = record.size() > 1 ? lowerAscii(record[1]) : '\0';
        if (r0 != first || r1 != second) continue;
        if (record.size() < n) continue;
        // The processor header alone brings dozens of constants: abbreviating one would make
        // short label prefixes ambiguous.
        if (table.constant[r] && record.size() != n) continue;
        size_t i = 0;
        while (i < n && lowerAscii(name[i]) == lowerAscii(record[i])) ++i;
        if (i < n) continue;
        if (record.size() == n) {
            value = s.value;
            if (constant) *constant = table.constant[r];
            return SymbolLookup::Found;
        }
        if (prefixSeen) return SymbolLookup::NotUnique;
        prefixSeen = true;
        prefixValue = s.value;
    }
    if (!prefixSeen) return SymbolLookup::NotFound;
    value = prefixValue;
    // A prefix match is always a label, since constants of another length were skipped above.
    if (constant) *constant = false;
    return SymbolLookup::Found;
}

std::string_view symbolNameAt(const SymbolTable& table, uint16_t address) {
    if (!table.store) return {};
    for (int r = 0; r < table.count; ++r) {
        const Symbol& s = (*table.store)[r];
        if (s.value == address && !table.constant[r]) return symbolName(s);
    }
    return {};
}

}  // namespace kestrel

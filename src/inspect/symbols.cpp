/*
 * Keeps the program's symbols as fixed-size records and finds them by name, by address or by
 * register number. Flags beside the records tell labels, constants and registers apart, and names
 * too long for a record are held whole in longNames. Searches run in record order, so among equal
 * matches the earliest wins. Returned names may point into the table and must not be used after it
 * changes.
 */
#include "inspect/symbols.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "shell/command_line.h"

namespace kestrel {

void appendSymbol(SymbolTable& table, const char* name, int n, uint16_t value, SymbolKind kind) {
    if (!table.store || table.count >= SymbolTable::capacity) return;
    Symbol& s = (*table.store)[table.count];
    std::memset(s.name, 0, sizeof s.name);
    if (n < 0) n = 0;
    std::memcpy(s.name, name, std::min<size_t>(static_cast<size_t>(n), sizeof s.name));
    // Record numbers rise with each append, which keeps longNames sorted for the binary search in
    // symbolName.
    if (static_cast<size_t>(n) > sizeof s.name) table.longNames.emplace_back(table.count, std::string(name, static_cast<size_t>(n)));
    s.value = value;
    // A register sets both flags, so symbolKind has to test registerName first.
    table.constant[table.count] = kind != SymbolKind::Label;
    table.registerName[table.count] = kind == SymbolKind::Register;
    ++table.count;
}

void clearSymbols(SymbolTable& table) {
    table.count = 0;
    // Record numbers start again from 0, so old entries left here would break the order and attach
    // to new records.
    table.longNames.clear();
}

SymbolKind symbolKind(const SymbolTable& table, int record) {
    if (table.registerName[record]) return SymbolKind::Register;
    return table.constant[record] ? SymbolKind::Constant : SymbolKind::Label;
}

// A name that fills the field has no terminating zero, so the length is bounded by the field size.
std::string_view symbolName(const Symbol& symbol) {
    size_t n = 0;
    while (n < sizeof symbol.name && symbol.name[n] != '\0') ++n;
    return {symbol.name, n};
}

std::string_view symbolName(const SymbolTable& table, int record) {
    std::string_view shortName = symbolName((*table.store)[record]);
    // A full field is either an exact fit or the start of a longer name; longNames decides which.
    if (shortName.size() < sizeof(Symbol::name)) return shortName;
    auto at = std::lower_bound(table.longNames.begin(), table.longNames.end(), record,
                               [](const auto& entry, int r) { return entry.first < r; });
    if (at != table.longNames.end() && at->first == record) return at->second;
    return shortName;
}

// Labels may be shortened to two or more characters, other kinds must be typed in full. With
// labels START and STOP, "sta" finds START and "st" is NotUnique. value and kind are set when the
// result is Found.
SymbolLookup findSymbol(const SymbolTable& table, const char* name, size_t n, uint16_t& value, SymbolKind* kind) {
    if (!table.store || table.count == 0 || n == 0) return SymbolLookup::NotFound;
    // Candidates agree in the first two bytes, so a one-character name finds only its own record.
    char first = lowerAscii(name[0]);
    char second = n > 1 ? lowerAscii(name[1]) : '\0';
    bool prefixSeen = false;
    uint16_t prefixValue = 0;
    for (int r = 0; r < table.count; ++r) {
        const Symbol& s = (*table.store)[r];
        char r0 = lowerAscii(s.name[0]);
        char r1 = r0 != '\0' ? lowerAscii(s.name[1]) : '\0';
        if (r0 != first || r1 != second) continue;
        std::string_view record = symbolName(table, r);
        if (record.size() < n) continue;
        // The processor header alone brings dozens of constants: abbreviating one would make
        // short label prefixes ambiguous.
        if (table.constant[r] && record.size() != n) continue;
        size_t i = 0;
        while (i < n && lowerAscii(name[i]) == lowerAscii(record[i])) ++i;
        if (i < n) continue;
        if (record.size() == n) {
            value = s.value;
            if (kind) *kind = symbolKind(table, r);
            return SymbolLookup::Found;
        }
        if (prefixSeen) return SymbolLookup::NotUnique;
        prefixSeen = true;
        prefixValue = s.value;
    }
    if (!prefixSeen) return SymbolLookup::NotFound;
    value = prefixValue;
    if (kind) *kind = SymbolKind::Label;
    return SymbolLookup::Found;
}

std::string_view symbolNameAt(const SymbolTable& table, uint16_t address) {
    if (!table.store) return {};
    for (int r = 0; r < table.count; ++r)
        if ((*table.store)[r].value == address && !table.constant[r]) return symbolName(table, r);
    return {};
}

std::string_view registerOperandName(const SymbolTable& table, uint8_t file) {
    if (!table.store || table.count == 0) return {};
    // Dropping the bank bit lets both banks share a name: 0x83 becomes 0x03, which is STATUS
    // unless a loaded register symbol matches first.
    file &= 0x7F;
    for (int r = 0; r < table.count; ++r)
        if (table.registerName[r] && ((*table.store)[r].value & 0x7F) == file) return symbolName(table, r);
    // The special function registers by their bank-0 address; 07 is not implemented.
    static constexpr const char* specialRegisters[] = {"INDF",   "TMR0",  "PCL",    "STATUS", "FSR",  "PORTA",
                                                       "PORTB",  nullptr, "EEDATA", "EEADR",  "PCLATH", "INTCON"};
    if (file < std::size(specialRegisters) && specialRegisters[file]) return specialRegisters[file];
    return {};
}

}  // namespace kestrel

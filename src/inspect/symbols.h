// Program symbols: filled from COD files, used by expressions and to label disassembly.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kestrel {

struct Symbol {
    char name[14];  // NUL-padded; names from COD files have at most 12 characters
    uint16_t value;
};
static_assert(sizeof(Symbol) == 16);

struct SymbolTable {
    static constexpr int capacity = 4096;
    // The 64 KB store, reserved at start-up; absent when it could not be had.
    std::unique_ptr<std::array<Symbol, capacity>> store;
    uint16_t count = 0;
    // Records that stand for a value (a register address, a bit number, an equ) rather than a place
    // in the program: found by name, but they never name an address in a listing.
    std::bitset<capacity> constant;
};

struct Simulator;

// Appends a record of the first n characters of name (at most 14). The caller keeps count below 4096.
void appendSymbol(SymbolTable& table, const char* name, int n, uint16_t value, bool isConstant = false);
void clearSymbols(SymbolTable& table);

enum class SymbolLookup { Found, NotFound, NotUnique };
// Looks up the n characters of name without regard to case: an exact match wins at once, else a
// single record the name is a prefix of. A second prefix match before any exact one is NotUnique.
// A name of one character matches only a record of that one character. A constant is found by
// its whole name only; constant (when given) tells whether the record found is one.
SymbolLookup findSymbol(const SymbolTable& table, const char* name, size_t n, uint16_t& value,
                        bool* constant = nullptr);
// The name of the first label in table order whose value is address; empty when there is none.
std::string_view symbolNameAt(const SymbolTable& table, uint16_t address);
// A record's name up to its first NUL (all 14 bytes when it has none).
std::string_view symbolName(const Symbol& symbol);

}  // namespace kestrel

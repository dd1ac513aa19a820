// Program symbols: filled from COD files, used by expressions and to label disassembly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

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
};

struct Simulator;

// Appends a record of the first n characters of name (at most 14). The caller keeps count below 4096.
void appendSymbol(SymbolTable& table, const char* name, int n, uint16_t value);
void clearSymbols(SymbolTable& table);

}  // namespace kestrel

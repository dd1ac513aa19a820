// Program symbols: filled from COD files, used by expressions and to label disassembly.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel {

struct Symbol {
    char name[14];  // NUL-padded; a longer name keeps its first 14 characters here
    uint16_t value;
};
static_assert(sizeof(Symbol) == 16);

// A label is a place in the program; a constant (an equ, a name of the processor header) and a
// register name (a cblock name) stand for a value.
enum class SymbolKind : uint8_t { Label, Constant, Register };

struct SymbolTable {
    static constexpr int capacity = 4096;
    // The 64 KB store, reserved at start-up; absent when it could not be had.
    std::unique_ptr<std::array<Symbol, capacity>> store;
    uint16_t count = 0;
    // Records that stand for a value (a register address, a bit number, an equ) rather than a place
    // in the program: found by name, but they never name an address in a listing.
    std::bitset<capacity> constant;
    // Of those, the register names: found by their whole name only, before the hex number spelled
    // the same.
    std::bitset<capacity> registerName;
    // The whole names of the records whose name is longer than a record's 14 bytes, in record order.
    std::vector<std::pair<uint16_t, std::string>> longNames;
};

struct Simulator;

// Appends a record of the first n characters of name; a name longer than the record's 14 bytes
// is kept whole beside it. The caller keeps count below 4096.
void appendSymbol(SymbolTable& table, const char* name, int n, uint16_t value, SymbolKind kind = SymbolKind::Label);
void clearSymbols(SymbolTable& table);

SymbolKind symbolKind(const SymbolTable& table, int record);

enum class SymbolLookup { Found, NotFound, NotUnique };
// Looks up the n characters of name without regard to case: an exact match wins at once, else a
// single label the name is a prefix of. A second prefix match before any exact one is NotUnique.
// A name of one character matches only a record of that one character. Constants and register
// names are found by their whole name only; kind (when given) tells what the record found is.
SymbolLookup findSymbol(const SymbolTable& table, const char* name, size_t n, uint16_t& value,
                        SymbolKind* kind = nullptr);
// The name of the first label in table order whose value is address; empty when there is none.
std::string_view symbolNameAt(const SymbolTable& table, uint16_t address);
// The name a file register operand shows in a listing: the first register name whose value is
// the register (in either bank), else the chip's special function register at that bank-0
// address; empty when the table has no records (a HEX load) or neither names it.
std::string_view registerOperandName(const SymbolTable& table, uint8_t file);
// A record's name up to its first NUL (all 14 bytes when it has none).
std::string_view symbolName(const Symbol& symbol);
// The whole name of record r, however long.
std::string_view symbolName(const SymbolTable& table, int record);

}  // namespace kestrel

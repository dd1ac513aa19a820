// The chip's memories as the protocol's memory references: program memory ("0x000A", a word
// address, two bytes a word with the low byte first), the register file ("reg:0x0C", each address
// of both banks) and the data EEPROM ("eeprom:0x00").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {
struct Simulator;
}

namespace kestrel::dap {

enum class Memory : uint8_t { Program, Registers, Eeprom };

struct MemoryPlace {
    Memory memory = Memory::Program;
    int64_t byte = 0;  // from the memory's first byte
};

// nullopt for a reference of none of the three forms, or past the memory's end.
std::optional<MemoryPlace> parseMemoryReference(const std::string& reference);
// The reference of a byte (a program byte: its word's).
std::string memoryReference(Memory memory, int64_t byte);
int64_t memoryBytes(Memory memory);

// Reads count bytes from place.byte on; those outside the memory are left out.
std::vector<uint8_t> readMemoryBytes(const Simulator& sim, Memory memory, int64_t from, int64_t count);
// Writes bytes from place.byte on (registers through their write behaviours, program words kept to
// 14 bits); the caller keeps them inside the memory.
void writeMemoryBytes(Simulator& sim, Memory memory, int64_t from, const std::vector<uint8_t>& bytes);

std::string toBase64(const std::vector<uint8_t>& bytes);
// nullopt for text that is not base64.
std::optional<std::vector<uint8_t>> fromBase64(const std::string& text);

}  // namespace kestrel::dap

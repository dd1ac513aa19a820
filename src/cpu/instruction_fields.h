// The bit fields of a 14-bit instruction word, shared by the executor, the disassembler and the
// assembler.
#pragma once

#include <cstdint>

namespace kestrel::insn {

constexpr uint16_t group(uint16_t word) { return (word >> 8) & 0x3F; }  // bits 13-8: dispatch index
constexpr uint8_t file(uint16_t word) { return word & 0x7F; }           // f, bits 6-0
constexpr bool toFile(uint16_t word) { return (word & 0x80) != 0; }     // d, bit 7: 1 = f, 0 = W
constexpr uint8_t bit(uint16_t word) { return (word >> 7) & 0x07; }     // b, bits 9-7
constexpr uint8_t literal8(uint16_t word) { return word & 0xFF; }       // k, bits 7-0
constexpr uint16_t address11(uint16_t word) { return word & 0x7FF; }    // k, bits 10-0
constexpr uint8_t tris(uint16_t word) { return word & 0x0F; }           // TRIS port, bits 3-0

}  // namespace kestrel::insn

/*
 * Maps textual memory references to a memory and a byte offset, and copies bytes between the
 * simulator and base64 text. Program memory is addressed by word but handled by byte, so an
 * address is doubled on the way in and a byte offset halved on the way out. Reading cuts the range
 * to the memory, while writing relies on the caller to have done so.
 */
#include "dap/memory.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

#include "dap/state_bodies.h"
#include "shell/simulator.h"

namespace kestrel::dap {

namespace {

// Indexed by the value of Memory, so the order must match the enum.
constexpr const char* prefixes[] = {"", "reg:", "eeprom:"};

}  // namespace

int64_t memoryBytes(Memory memory) {
    switch (memory) {
    case Memory::Program: return programWords * 2;
    case Memory::Registers: return 256;
    case Memory::Eeprom: return eepromBytes;
    }
    return 0;
}

std::optional<MemoryPlace> parseMemoryReference(const std::string& reference) {
    // Program comes last because its empty prefix matches any text. "0x000A" becomes program byte
    // 20, "reg:0x0C" register byte 12.
    for (Memory memory : {Memory::Registers, Memory::Eeprom, Memory::Program}) {
        const std::string prefix = prefixes[static_cast<int>(memory)];
        if (reference.compare(0, prefix.size(), prefix) != 0) continue;
        std::optional<uint32_t> address = parseAddressText(reference.substr(prefix.size()));
        if (!address) return std::nullopt;
        const int64_t byte = memory == Memory::Program ? int64_t{*address} * 2 : int64_t{*address};
        if (byte >= memoryBytes(memory)) return std::nullopt;
        return MemoryPlace{memory, byte};
    }
    return std::nullopt;
}

std::string memoryReference(Memory memory, int64_t byte) {
    char text[24];
    if (memory == Memory::Program) return addressText(static_cast<uint32_t>(byte / 2));
    std::snprintf(text, sizeof text, "%s0x%02X", prefixes[static_cast<int>(memory)], static_cast<unsigned>(byte));
    return text;
}

std::vector<uint8_t> readMemoryBytes(const Simulator& sim, Memory memory, int64_t from, int64_t count) {
    std::vector<uint8_t> bytes;
    for (int64_t i = std::max<int64_t>(from, 0); i < from + count && i < memoryBytes(memory); ++i) {
        switch (memory) {
        case Memory::Program: {
            const uint16_t word = sim.cpu.program[i / 2] & 0x3FFF;
            // The low byte has the even offset: 0x3005 at word 10 reads as 0x05 at byte 20 and
            // 0x30 at byte 21.
            bytes.push_back(static_cast<uint8_t>(i % 2 ? word >> 8 : word));
            break;
        }
        case Memory::Registers: bytes.push_back(sim.cpu.regs[registerMap[i]]); break;
        case Memory::Eeprom: bytes.push_back(sim.cpu.eeprom[i]); break;
        }
    }
    return bytes;
}

void writeMemoryBytes(Simulator& sim, Memory memory, int64_t from, const std::vector<uint8_t>& bytes) {
    for (size_t k = 0; k < bytes.size(); ++k) {
        const int64_t i = from + static_cast<int64_t>(k);
        switch (memory) {
        case Memory::Program: {
            uint16_t& word = sim.cpu.program[i / 2];
            // One half is replaced, then the word is cut to 14 bits: 0xFF into the high half of
            // 0x3005 gives 0x3F05.
            word = static_cast<uint16_t>((i % 2 ? (word & 0x00FF) | bytes[k] << 8 : (word & 0xFF00) | bytes[k]) & 0x3FFF);
            break;
        }
        case Memory::Registers: pokeRegister(sim, static_cast<uint8_t>(i), bytes[k]); break;
        case Memory::Eeprom: sim.cpu.eeprom[i] = bytes[k]; break;
        }
    }
}

std::string toBase64(const std::vector<uint8_t>& bytes) {
    // Four characters for each started group of three bytes, plus one for the terminating zero the
    // encoder writes, which the resize cuts off.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return text;
}

std::optional<std::vector<uint8_t>> fromBase64(const std::string& text) {
    if (text.size() % 4 != 0 || text.size() > (1u << 24)) return std::nullopt;
    std::vector<uint8_t> bytes(text.size() / 4 * 3 + 1);
    const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // The decoder counts the padding's bytes as data.
    size_t length = static_cast<size_t>(n);
    // "TWE=" decodes to three bytes; its one '=' takes one off, which leaves two.
    if (!text.empty() && text.back() == '=') --length;
    if (text.size() > 1 && text[text.size() - 2] == '=') --length;
    bytes.resize(length);
    return bytes;
}

}  // namespace kestrel::dap

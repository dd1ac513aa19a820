// COD debug files: 512-byte blocks holding a directory, a memory map of the code ranges, the code
// blocks themselves and a short symbol table. Addresses are byte addresses, twice the word address.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kestrel {

struct Simulator;

// Fills program memory, the EEPROM, the configuration word and the symbol table from an open COD
// file. Every failure prints its message and ends the reading; what was stored stays.
struct CodReader {
    static constexpr int blockSize = 512;
    static constexpr int maxSymbols = 4095;

    explicit CodReader(Simulator& s) : sim(s) {}
    Simulator& sim;
    void load(std::FILE* file);

private:
    bool readBlock(uint16_t block, uint8_t (&buf)[blockSize]);
    bool loadRange(uint16_t first, uint16_t last);
    bool placeChunk(int address, int length);
    void loadSymbols();
    void loadLongSymbols();

    std::FILE* file = nullptr;
    uint8_t directory[blockSize] = {};
};

}  // namespace kestrel

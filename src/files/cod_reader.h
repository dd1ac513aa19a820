// COD debug files: 512-byte blocks holding a directory, a memory map of the code ranges, the code
// blocks themselves, a short and a long symbol table, the names of the source files and a line
// table. Code addresses are byte addresses, twice the word address; the line table's are words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrel {

struct Simulator;

// Fills program memory, the EEPROM, the configuration word, the symbol table and the line map from
// an open COD file, and reads the source files it names (path, the COD file's own name, tells
// where they lie beside it). A failure in the code prints its message and ends the reading, what
// was stored staying; a table that cannot be read is named and left out, the others still read.
struct CodReader {
    static constexpr int blockSize = 512;
    static constexpr int maxSymbols = 4095;

    explicit CodReader(Simulator& s) : sim(s) {}
    Simulator& sim;
    void load(std::FILE* file, const char* path = "");

private:
    bool readBlock(uint16_t block, uint8_t (&buf)[blockSize]);
    bool loadRange(uint16_t first, uint16_t last);
    bool placeChunk(int address, int length);
    void loadSymbols();
    void loadLongSymbols();
    bool loadFileNames();
    bool loadLineTable();
    // The blocks of a directory range, read one by one into block; false when one cannot be read.
    template <typename EachBlock>
    bool forEachBlock(int firstField, int lastField, EachBlock each);

    std::FILE* file = nullptr;
    uint8_t directory[blockSize] = {};
};

}  // namespace kestrel

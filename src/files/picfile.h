// The picfile: Kestrel's own snapshot file. Kind 0 keeps program memory; kind 1 keeps the whole
// simulation (program memory, register file, W, PC, stack, EEPROM, configuration word and the
// user screen). Numbers are little-endian; the file is the 144-byte header and the data blocks.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

namespace kestrel {

struct Simulator;

struct PicfileHeader {
    static constexpr int size = 144;
    static constexpr uint16_t kindProgram = 0;  // written by create
    static constexpr uint16_t kindFull = 1;     // written by save

    char magic[8] = {};      // "TALVEX", NUL-padded
    char processor[8] = {};  // "16F84A", NUL-padded
    uint16_t kind = 0;
    uint16_t bytesPerWord = 0;
    uint16_t programSize = 0;   // words
    uint16_t registerSize = 0;  // bytes; 0 in kind 0
    uint16_t eepromSize = 0;    // bytes; 0 in kind 0
    uint16_t w = 0;             // W in the low byte
    uint16_t pc = 0;
    uint16_t stackPointer = 0;  // the slot the next push writes
    uint16_t stackDepth = 0;
    uint16_t stackMax = 0;
    std::array<uint16_t, 16> stack{};  // the 8 slots, then 8 reserved words
    uint16_t reserved68 = 0;
    uint16_t configWord = 0;
    uint16_t cursorRow = 0;     // user screen cursor row as a byte offset (row * 160)
    uint16_t cursorColumn = 0;  // column as a byte offset within the row (column * 2)
    std::array<uint8_t, 68> reserved76{};

    void encode(uint8_t (&bytes)[size]) const;
    static PicfileHeader decode(const uint8_t (&bytes)[size]);
};

// Block sizes after the header.
namespace picfile {
constexpr int programBytes = 2048;
constexpr int registerBytes = 256;
constexpr int eepromBytes = 64;
constexpr int screenBytes = 4000;
constexpr long kindProgramLength = PicfileHeader::size + programBytes;
constexpr long kindFullLength = kindProgramLength + registerBytes + eepromBytes + screenBytes;
}  // namespace picfile

// True when the magic field holds exactly "TALVEX".
bool hasPicfileMagic(const PicfileHeader& header);

// Reads a picfile's blocks after its header, already read from file, and restores the state they
// hold. Prints its message on failure.
void readPicfile(Simulator& sim, const PicfileHeader& header, std::FILE* file);

// Writes a picfile of the kind to name; prints its message on failure and leaves no file then.
void writePicfile(Simulator& sim, const char* name, uint16_t kind);

}  // namespace kestrel

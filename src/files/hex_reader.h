// Intel HEX input in the PIC mid-range convention: a HEX byte address is twice the word address,
// words are stored low byte first, the configuration word sits at word 0x2007 and the data
// EEPROM at words 0x2100-0x213F.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kestrel {

struct Simulator;

// One record line as the reader takes it: at most 125 characters of a line (carriage returns
// count but are not stored), line feed included.
struct HexLine {
    static constexpr int maxChars = 125;
    char text[maxChars + 1] = {};
    int length = 0;  // characters stored, NUL bytes from the file included
};

// Reads lines of a HEX file in order and numbers them from 1. A byte 0x1A ends the file.
struct HexLineReader {
    std::FILE* file = nullptr;
    int number = 0;  // number of the last line read
    bool ended = false;

    // False when no character at all could be stored: the file is finished.
    bool next(HexLine& line);
};

// A record that passed the record check. data holds byteCount bytes.
struct HexRecord {
    uint8_t byteCount = 0;
    uint16_t address = 0;
    uint8_t type = 0;
    uint8_t data[HexLine::maxChars / 2] = {};
};

// The record check: validates the line and refuses the record types that are not supported.
// Prints the first failure's message and answers whether the record is acceptable (data, end of
// file, or an extended linear address of 0000); on success record holds the decoded record.
bool checkHexRecord(Simulator& sim, const HexLine& line, int lineNumber, HexRecord& record);

// Fills program memory, the EEPROM and the configuration word from an open HEX file. Every
// failure prints its message and ends the reading at that line; what was stored stays.
struct HexReader {
    explicit HexReader(Simulator& s) : sim(s) {}
    Simulator& sim;
    void load(std::FILE* file);

private:
    bool deposit(const HexRecord& record);
};

}  // namespace kestrel

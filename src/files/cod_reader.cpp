#include "files/cod_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "cpu/cpu.h"
#include "files/source_files.h"
#include "inspect/line_map.h"
#include "inspect/symbols.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// Directory fields.
constexpr int symbolTableFirst = 426;
constexpr int symbolTableLast = 428;
constexpr int memoryMapFirst = 443;
constexpr int memoryMapLast = 445;
constexpr int fileNameTableFirst = 430;
constexpr int fileNameTableLast = 432;
constexpr int lineTableFirst = 434;
constexpr int lineTableLast = 436;
constexpr int longSymbolTableFirst = 462;
constexpr int longSymbolTableLast = 464;

constexpr int mapEntries = 128;
constexpr int symbolEntries = 32;
constexpr int symbolEntrySize = 16;
constexpr int symbolNameRoom = 12;
constexpr uint8_t firstSymbolType = 0x10, lastSymbolType = 0x2E;
// The long symbol table tags a label 0x2E, a constant (equ, the processor header's register and
// bit names) 0x2F and a register name (cblock) 2.
constexpr uint16_t longConstant = 0x2F;
constexpr uint16_t longRegister = 0x02;

constexpr int fileNameEntrySize = 64;
constexpr int lineRecordSize = 6;
constexpr int lineRecords = 84;
// Line flags: 0x80 marks a line that produced code, 0x10 a directive (a label, org, equ), which
// carries 0x80 as well.
constexpr uint8_t lineHasCode = 0x80, lineIsDirective = 0x10;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool takenType(unsigned type) { return type >= firstSymbolType && type <= lastSymbolType; }

void notCod(Simulator& sim) { sim.console.print("not a .COD file?\n"); }
void readError(Simulator& sim) { sim.console.print("read error on .COD file.\n"); }
void invalidMap(Simulator& sim) { sim.console.print("invalid memory map.\n"); }

}  // namespace

bool CodReader::readBlock(uint16_t block, uint8_t (&buf)[blockSize]) {
    return std::fseek(file, static_cast<long>(block) * blockSize, SEEK_SET) == 0 &&
           std::fread(buf, 1, blockSize, file) == blockSize;
}

void CodReader::load(std::FILE* f, const char* path) {
    file = f;
    std::memset(directory, 0, sizeof directory);
    // A short directory reads as zeros past its end.
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fread(directory, 1, blockSize, file) == 0) return notCod(sim);

    const uint16_t mapFirst = get16(directory + memoryMapFirst);
    const uint16_t mapLast = get16(directory + memoryMapLast);
    uint8_t map[blockSize];
    if (!readBlock(mapFirst, map)) return notCod(sim);

    sim.cpu.program.fill(0x3FFF);
    clearSymbols(sim.symbols);
    clearLineMap(sim.lineMap);

    for (uint32_t block = mapFirst; block <= mapLast; ++block) {
        if (block != mapFirst && !readBlock(static_cast<uint16_t>(block), map)) return notCod(sim);
        for (int e = 0; e < mapEntries; ++e)
            if (!loadRange(get16(map + 4 * e), get16(map + 4 * e + 2))) return;
    }
    if (sim.symbols.store) loadSymbols();

    if (!loadFileNames()) {
        clearLineMap(sim.lineMap);
        sim.console.print("cannot read the file name table of the .COD file.\n");
        return;
    }
    if (!loadLineTable()) {
        clearLineMap(sim.lineMap);
        sim.console.print("cannot read the line table of the .COD file.\n");
        return;
    }
    finishLineMap(sim.lineMap);
    readSourceFiles(sim.lineMap, path);
}

template <typename EachBlock>
bool CodReader::forEachBlock(int firstField, int lastField, EachBlock each) {
    const uint16_t first = get16(directory + firstField), last = get16(directory + lastField);
    if (first == 0) return true;
    if (last < first) return false;
    uint8_t block[blockSize];
    for (uint32_t b = first; b <= last; ++b) {
        if (!readBlock(static_cast<uint16_t>(b), block)) return false;
        if (!each(block)) break;
    }
    return true;
}

bool CodReader::loadFileNames() {
    LineMap& map = sim.lineMap;
    const bool whole = forEachBlock(fileNameTableFirst, fileNameTableLast, [&](const uint8_t* block) {
        for (int e = 0; e < blockSize / fileNameEntrySize; ++e) {
            const uint8_t* entry = block + e * fileNameEntrySize;
            const int length = std::min<int>(entry[0], fileNameEntrySize - 1);
            addSourceFile(map, std::string(reinterpret_cast<const char*>(entry + 1), static_cast<size_t>(length)));
        }
        return true;
    });
    // The last block is filled up with empty entries.
    while (!map.files.empty() && map.files.back().name.empty()) {
        map.files.pop_back();
        map.codeLines.pop_back();
    }
    return whole;
}

bool CodReader::loadLineTable() {
    LineMap& map = sim.lineMap;
    // An index past the file names is ignored, as is a line of a directive or one without code.
    return forEachBlock(lineTableFirst, lineTableLast, [&](const uint8_t* block) {
        for (int r = 0; r < lineRecords; ++r) {
            const uint8_t* record = block + r * lineRecordSize;
            const uint8_t flags = record[1];
            if ((flags & lineHasCode) && !(flags & lineIsDirective))
                addCodeLine(map, record[0], get16(record + 2), get16(record + 4));
        }
        return true;
    });
}

bool CodReader::loadRange(uint16_t first, uint16_t last) {
    int c = first;
    while (c < last) {
        uint16_t block = get16(directory + 2 * (c / blockSize));
        if (block == 0) {
            sim.console.print("  invalid sector map.");
            notCod(sim);
            return false;
        }
        // A chunk never leaves its code block.
        int n = last - c + 1;
        if (n > blockSize - c % blockSize) n = blockSize - c % blockSize;
        if (std::fseek(file, static_cast<long>(block) * blockSize + c % blockSize, SEEK_SET) != 0) {
            readError(sim);
            return false;
        }
        if (!placeChunk(c, n)) return false;
        c += n;
    }
    return true;
}

bool CodReader::placeChunk(int address, int n) {
    Cpu& cpu = sim.cpu;
    const int w = address / 2;
    const int words = (n + 1) / 2;  // an odd byte count still touches a last word
    uint8_t bytes[blockSize];
    auto readChunk = [&]() {
        if (std::fread(bytes, 1, static_cast<size_t>(n), file) == static_cast<size_t>(n)) return true;
        readError(sim);
        return false;
    };
    if (w < programWords) {
        if (w + words > programWords) {
            invalidMap(sim);
            return false;
        }
        if (!readChunk()) return false;
        // Stored as read, low byte first, without masking to 14 bits.
        for (int i = 0; i < n; ++i) {
            uint16_t& word = cpu.program[w + i / 2];
            word = (i % 2 == 0) ? static_cast<uint16_t>((word & 0xFF00) | bytes[i])
                                : static_cast<uint16_t>((word & 0x00FF) | bytes[i] << 8);
        }
    } else if (w == 0x2007 && n == 2) {
        if (!readChunk()) return false;
        cpu.configWord = get16(bytes);
        configChanged(sim);
    } else if (w >= 0x2100 && w + words <= 0x2140) {
        if (!readChunk()) return false;
        for (int k = 0; k < words; ++k) cpu.eeprom[w - 0x2100 + k] = bytes[2 * k];
    } else if (w >= 0x2000 && w + words <= 0x2004) {
        // ID locations: skipped.
    } else {
        invalidMap(sim);
        return false;
    }
    return true;
}

void CodReader::loadSymbols() {
    // Block 0 is the directory: a file that names it has no short symbol table. Such files (the
    // ones gpasm writes) carry their symbols in the long symbol table instead.
    if (get16(directory + symbolTableFirst) == 0) return loadLongSymbols();
    SymbolTable& table = sim.symbols;
    uint8_t block[blockSize];
    for (uint32_t b = get16(directory + symbolTableFirst); b <= get16(directory + symbolTableLast); ++b) {
        if (!readBlock(static_cast<uint16_t>(b), block)) return readError(sim);
        for (int e = 0; e < symbolEntries; ++e) {
            const uint8_t* entry = block + e * symbolEntrySize;
            int length = entry[0];
            if (length == 0) return;
            if (!takenType(entry[13])) continue;
            // A name longer than its room in the entry is cut there.
            if (length > symbolNameRoom) length = symbolNameRoom;
            appendSymbol(table, reinterpret_cast<const char*>(entry + 1), length, get16(entry + 14));
            if (table.count >= maxSymbols) return;
        }
    }
}

void CodReader::loadLongSymbols() {
    SymbolTable& table = sim.symbols;
    const bool whole = forEachBlock(longSymbolTableFirst, longSymbolTableLast, [&](const uint8_t* block) {
        // Entries of a name length byte, the name, a 16-bit type and a 32-bit big-endian value,
        // packed within the block; a length of 0 ends the block.
        int at = 0;
        while (at < blockSize) {
            const int length = block[at];
            if (length == 0 || at + 1 + length + 6 > blockSize) break;
            const uint8_t* tail = block + at + 1 + length;
            const uint16_t type = get16(tail);
            if (takenType(type) || type == longConstant || type == longRegister) {
                const SymbolKind kind = type == longConstant   ? SymbolKind::Constant
                                        : type == longRegister ? SymbolKind::Register
                                                               : SymbolKind::Label;
                appendSymbol(table, reinterpret_cast<const char*>(block + at + 1), length,
                             static_cast<uint16_t>(tail[4] << 8 | tail[5]), kind);
                if (table.count >= maxSymbols) return false;
            }
            at += 1 + length + 6;
        }
        return true;
    });
    if (!whole) sim.console.print("cannot read the long symbol table of the .COD file.\n");
}

}  // namespace kestrel

/*
 * Turns Intel HEX text into simulator memory. The loader first clears the old program, symbols and
 * line map, then takes one line at a time, has it checked and decoded into a record, and stores
 * data records by their word address. The first refused line ends the loading, and what earlier
 * lines stored stays. The line reader knows nothing of records, so the help command can read its
 * text file with it too.
 */
#include "files/hex_reader.h"

#include "cpu/cpu.h"
#include "inspect/line_map.h"
#include "inspect/symbols.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr int endOfFileByte = 0x1A;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte whose two digits start at text[i]; the caller has checked both are hex digits.
uint8_t hexByte(const char* text, int i) {
    return static_cast<uint8_t>(hexDigit(text[i]) << 4 | hexDigit(text[i + 1]));
}

// Its result is false in every case, so a check can print its message and refuse the line in one
// return statement.
bool corrupt(Simulator& sim, int lineNumber, const char* suffix) {
    sim.console.printf("Error: corrupt/invalid hex file at line %d%s.\n", lineNumber, suffix);
    return false;
}

}  // namespace

// A longer line is handed out in pieces: its 126th character starts the next call's line and
// number goes up again. The buffer has one character more than the limit, so the closing NUL fits.
bool HexLineReader::next(HexLine& line) {
    line.length = 0;
    int taken = 0;
    while (!ended && taken < HexLine::maxChars) {
        int c = std::fgetc(file);
        if (c == EOF || c == endOfFileByte) {
            ended = true;
            break;
        }
        ++taken;
        if (c == '\r') continue;
        line.text[line.length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    line.text[line.length] = '\0';
    // A blank line still stores its line feed, so it is not mistaken for the end.
    if (line.length == 0) return false;
    ++number;
    return true;
}

bool checkHexRecord(Simulator& sim, const HexLine& line, int lineNumber, HexRecord& record) {
    const char* t = line.text;
    const int length = line.length;
    // The shortest record, ":00000001FF" with its line feed, has 12 characters. This test comes
    // first because it makes t[7] and t[8] readable; they limit the type to 00-05.
    if (length < 12 || t[0] != ':' || t[7] != '0' || t[8] < '0' || t[8] > '5') return corrupt(sim, lineNumber, "");

    int end = 1;
    while (end < length && t[end] != '\0' && t[end] != '\r' && t[end] != '\n') ++end;
    for (int i = 1; i < end; ++i)
        if (hexDigit(t[i]) < 0) return corrupt(sim, lineNumber, " (not hex)");
    // The colon and the line feed make a pair of their own, so a line of whole byte pairs has an
    // even length.
    if (length % 2 != 0) return corrupt(sim, lineNumber, " (bad len)");

    const int pairs = (end - 1) / 2;
    // A NUL right after the colon gives no pairs; count is then 0 and the next test refuses the
    // line.
    const int count = pairs >= 1 ? hexByte(t, 1) : 0;
    // Count, two address bytes, type, data and checksum must all stand on the line.
    if (count + 5 > pairs) return corrupt(sim, lineNumber, " (bad len)");
    // The checksum byte is summed too and brings the total to a multiple of 256: 00 00 00 01 FF
    // gives 256.
    unsigned sum = 0;
    for (int p = 0; p < pairs; ++p) sum += hexByte(t, 1 + 2 * p);
    if (sum % 256 != 0) return corrupt(sim, lineNumber, " (bad checksum)");

    record.byteCount = static_cast<uint8_t>(count);
    record.address = static_cast<uint16_t>(hexByte(t, 3) << 8 | hexByte(t, 5));
    record.type = hexByte(t, 7);
    // An accepted line has at most 124 characters, so at most 61 pairs. That limits count to 56,
    // which fits the 62 bytes of data.
    for (int i = 0; i < count; ++i) record.data[i] = hexByte(t, 9 + 2 * i);

    switch (record.type) {
    case 0x04:
        if (count < 2 || record.data[0] != 0 || record.data[1] != 0) {
            sim.console.print("Error: extended linear address out of range.\n");
            return false;
        }
        return true;
    case 0x02:
    case 0x03:
        sim.console.print("Error: segment address records not supported.\n");
        return false;
    case 0x05:
        sim.console.print("Error: linear address records not supported.\n");
        return false;
    default:
        return true;
    }
}

void HexReader::load(std::FILE* file) {
    Cpu& cpu = sim.cpu;
    // 0x3FFF has all 14 bits of a word set, as in erased flash. This happens before the first line
    // is read, so even a file refused at once leaves the old program gone.
    cpu.program.fill(0x3FFF);
    clearSymbols(sim.symbols);
    clearLineMap(sim.lineMap);

    HexLineReader lines{file};
    HexLine line;
    HexRecord record;
    while (lines.next(line)) {
        if (!checkHexRecord(sim, line, lines.number, record)) return;
        // This holds for records of each type, not only for data. An odd count or address would
        // split a word.
        if (record.byteCount % 2 != 0 || record.address % 2 != 0) {
            sim.console.print("Error:  Hex file does not contain WORD data.\n");
            return;
        }
        // End-of-file and extended address records store nothing; reading goes on after them.
        if (record.type == 0x00 && !deposit(record)) return;
    }
}

bool HexReader::deposit(const HexRecord& record) {
    Cpu& cpu = sim.cpu;
    const int w = record.address / 2;
    const int words = record.byteCount / 2;
    const uint8_t* d = record.data;
    if (w < programWords) {
        for (int k = 0; k < words; ++k) {
            // The limit is tested word by word, so a record that crosses it has its first words
            // stored before the message.
            if (w + k >= programWords) {
                sim.console.print("Error:  Hex file too big for memory!\n");
                return false;
            }
            // Bytes 05 28 become 0x2805; the mask drops the two bits a program word does not have.
            cpu.program[w + k] = static_cast<uint16_t>((d[2 * k + 1] << 8 | d[2 * k]) & 0x3FFF);
        }
    } else if (w >= 0x2100 && w <= 0x213F) {
        for (int k = 0; k < words; ++k) {
            int index = w - 0x2100 + k;
            if (index >= eepromBytes) {
                sim.console.print("Error: EEPROM data out of range!\n");
                return false;
            }
            cpu.eeprom[index] = d[2 * k];  // the high byte of an EEPROM word is ignored
        }
    } else if (w == 0x2007 && record.byteCount == 2) {
        // Only a record of exactly one word gets here; a longer one starting at 0x2007 falls
        // through to the error.
        cpu.configWord = static_cast<uint16_t>((d[1] << 8 | d[0]) & 0x3FFF);
        configChanged(sim);
    } else if (w >= 0x2000 && w <= 0x2003) {
        // ID locations: accepted, not stored.
    } else {
        sim.console.print("Error:  Hex file too big for memory!\n");
        return false;
    }
    return true;
}

}  // namespace kestrel

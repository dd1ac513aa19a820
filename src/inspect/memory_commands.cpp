// enter, fill, the EEPROM commands, unassemble and config.
#include <cstring>

#include "inspect/disassembler.h"
#include "inspect/expression.h"
#include "inspect/register_display.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/parsers.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// The bytes of a value list: the rest of the command line.
struct ValueList {
    static constexpr int capacity = 128;
    uint8_t bytes[capacity];
    int count = 0;

    // Values past the 128th are dropped without a message, so count never exceeds the array.
    void add(uint8_t b) {
        if (count < capacity) bytes[count++] = b;
    }
};

// Quoted texts give their characters, other tokens one expression of 0-0xFF each. Prints
// "number?" for a bad token or an empty list.
bool readValueList(Simulator& sim, ValueList& list) {
    CommandLine& line = sim.line;
    char* token = line.tokenBuffer;
    while (nextToken(line, token)) {
        if (isQuotedText(token)) {
            size_t n = std::strlen(token);
            // The first and last characters are taken as the quotes: a text of two letters has n =
            // 4 and adds those at 1 and 2. An empty text adds nothing, which can leave the list
            // empty for the check below.
            for (size_t i = 1; i + 1 < n; ++i) list.add(static_cast<uint8_t>(token[i]));
            continue;
        }
        uint32_t v;
        if (!parseValue(sim, token, v) || v > 0xFF) {
            parseError(sim, "number?");
            return false;
        }
        list.add(static_cast<uint8_t>(v));
    }
    if (list.count == 0) {
        parseError(sim, "number?");
        return false;
    }
    return true;
}

// enter and fill over the register file (size 256) or the data EEPROM (size 64): the list is
// written from first on, repeated, until the end address.
void writeList(Simulator& sim, bool eeprom, bool fill) {
    uint16_t first = 0, last = 0;
    bool ok = eeprom ? parseEepromRange(sim, first, last, 1, !fill, true)
                     : parseRegisterRange(sim, first, last, 1, !fill, true);
    if (!ok) return;
    ValueList list;
    // The whole list is read before the first write, so a bad value changes no memory. A list that
    // passes has at least one byte, which the remainder by list.count below needs.
    if (!readValueList(sim, list)) return;
    unsigned size = eeprom ? eepromBytes : 256;
    unsigned a = first % size;
    // end is the address after the last one written and may lie below a: a fill from 0xF0 to 0x0F
    // gets end = 0x10 and runs through 0xFF on to 0x00.
    unsigned end = fill ? (last + 1u) % size : (first + static_cast<unsigned>(list.count)) % size;
    int j = 0;
    // The test follows the write so that a range as large as the memory works: for a fill from
    // 0x00 to 0xFF, a and end both start at 0 and 256 bytes are written.
    do {
        if (eeprom) sim.cpu.eeprom[a] = list.bytes[j];
        else pokeRegister(sim, static_cast<uint8_t>(a), list.bytes[j]);
        a = (a + 1) % size;
        j = (j + 1) % list.count;
    } while (a != end);
}

}  // namespace

void cmdEnter(Simulator& sim, int) { writeList(sim, false, false); }
void cmdFill(Simulator& sim, int) { writeList(sim, false, true); }
void cmdEnterEeprom(Simulator& sim, int) { writeList(sim, true, false); }
void cmdFillEeprom(Simulator& sim, int) { writeList(sim, true, true); }

void cmdEeprom(Simulator& sim, int) {
    CommandLine& line = sim.line;
    uint16_t first = 0, last = eepromBytes - 1;
    skipBlanks(line);
    if (!line.atEnd()) {
        if (!parseOptionalWord(sim, first)) return;
        if (first >= eepromBytes) {
            parseError(sim, "out of range");
            return;
        }
        last = first;
        skipBlanks(line);
        bool length = upperAscii(line.current()) == 'L';
        if (length) {
            ++line.pos;
            skipBlanks(line);
        }
        if (!line.atEnd() || length) {
            uint16_t v = 0;
            if (!parseOptionalWord(sim, v)) return;
            // parseOptionalWord also succeeds when no number follows, so the buffer tells whether
            // one was typed. A bare L is refused this way.
            bool given = line.tokenBuffer[0] != '\0';
            if (given || length) {
                // The sum is an int, so a large length cannot wrap back into range: from 0x10 a
                // length of 8 ends at 0x17, while 0xFFFF gives 0x1000E and is refused.
                int end = length ? first + v - 1 : v;
                if (!given || end >= eepromBytes || end <= first) {
                    parseError(sim, "out of range");
                    return;
                }
                last = static_cast<uint16_t>(end);
            }
        }
    }
    char row[displayLineSize];
    // Rows begin at multiples of 16, so 0x12 to 0x25 prints 0x10-0x1F and then 0x20-0x25.
    for (unsigned s = first & 0xF0; s <= (last | 0x0Fu); s += 16) {
        unsigned b = s + 15 < last ? s + 15 : last;
        formatEepromRow(sim, static_cast<uint16_t>(s), static_cast<uint16_t>(b), row);
        sim.console.print(row);
    }
}

void cmdUnassemble(Simulator& sim, int) {
    uint16_t start = sim.listing.nextUnassembleAddress;
    uint16_t end = static_cast<uint16_t>(start + 0x14);
    if (!parseProgramRange(sim, start, end, 0x14)) return;
    start %= programWords;
    end %= programWords;
    // With no address typed, a start of 0x3F8 gives end 0x00C and stop 0x00D; the listing wraps,
    // and the next one continues at stop.
    uint16_t stop = (end + 1) % programWords;
    // A range of all 1024 words lists them all.
    do {
        printDisassembly(sim, start);
        start = (start + 1) % programWords;
    } while (start != stop);
    sim.listing.nextUnassembleAddress = stop;
}

void cmdConfig(Simulator& sim, int) {
    CommandLine& line = sim.line;
    skipBlanks(line);
    if (line.atEnd()) {
        sim.console.printf("Configuration word:  %04x\n", sim.cpu.configWord);
        return;
    }
    uint16_t value = sim.cpu.configWord;
    if (!parseOptionalWord(sim, value)) {
        parseError(sim, "value?");
        return;
    }
    // The word is kept to 14 bits, and stored before configChanged, which is handed no value of
    // its own.
    sim.cpu.configWord = value & 0x3FFF;
    configChanged(sim);
}

}  // namespace kestrel

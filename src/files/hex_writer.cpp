// The hex command: the whole program memory, the EEPROM and the configuration word as Intel HEX,
// 139 records with carriage return and line feed.
#include <cstring>

#include "files/file_writing.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// Builds one record line in buf (128 bytes) and returns its length.
int formatRecord(char* buf, int type, int address, const uint8_t* data, int count) {
    // Sixteen data bytes make a line of 45 characters, well within the buffer.
    int n = std::snprintf(buf, 128, ":%02x%04x%02x", count, address, type);
    unsigned sum = static_cast<unsigned>(count + (address >> 8) + (address & 0xFF) + type);
    for (int i = 0; i < count; ++i) {
        n += std::snprintf(buf + n, 128 - n, "%02x", data[i]);
        sum += data[i];
    }
    // The two's complement brings the record's byte sum to 0 modulo 256: a sum of 1 gives ff. The
    // outer mask turns 0x100 into 00, which would otherwise print three digits.
    n += std::snprintf(buf + n, 128 - n, "%02x\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    return n;
}

void writeRecord(OutputFile& out, int type, int address, const uint8_t* data, int count) {
    char buf[128];
    int n = formatRecord(buf, type, address, data, count);
    out.write(buf, static_cast<size_t>(n));
}

}  // namespace

void cmdHex(Simulator& sim, int) {
    char name[CommandLine::size];
    if (!nextToken(sim.line, name) || name[0] == '\0') {
        parseError(sim, "name?");
        return;
    }
    // name is a copy, so reading the answer into sim.line leaves it intact.
    if (!OverwriteConfirmation{sim}.granted(name)) return;
    OutputFile out(sim, name);
    if (!out.create()) return;

    const Cpu& cpu = sim.cpu;
    const uint8_t linearZero[2] = {0, 0};
    writeRecord(out, 0x04, 0x0000, linearZero, 2);
    uint8_t data[16];
    // Eight words fill one 16-byte record, and no write is checked because writes after a failure
    // do nothing.
    for (int w = 0; w < programWords; w += 8) {
        for (int k = 0; k < 8; ++k) {
            data[2 * k] = static_cast<uint8_t>(cpu.program[w + k] & 0xFF);
            data[2 * k + 1] = static_cast<uint8_t>(cpu.program[w + k] >> 8);
        }
        writeRecord(out, 0x00, 2 * w, data, 16);
    }
    for (int m = 0; m < eepromBytes; m += 8) {
        for (int k = 0; k < 8; ++k) {
            data[2 * k] = cpu.eeprom[m + k];
            // Each EEPROM byte takes a whole word, low byte first, matching the reader, which
            // skips the high byte.
            data[2 * k + 1] = 0;
        }
        writeRecord(out, 0x00, 2 * (0x2100 + m), data, 16);
    }
    const uint8_t config[2] = {static_cast<uint8_t>(cpu.configWord & 0xFF), static_cast<uint8_t>(cpu.configWord >> 8)};
    // Kept in a record of its own because the reader takes word 0x2007 only with a byte count of
    // 2.
    writeRecord(out, 0x00, 2 * 0x2007, config, 2);
    writeRecord(out, 0x01, 0x0000, nullptr, 0);
    // The result is not needed, as finish() prints its own failure message.
    out.finish();
}

}  // namespace kestrel

/*
 * Builds the text lines that show the processor state and the data EEPROM. Each builder fills a
 * caller's buffer of displayLineSize bytes and only reads the simulator; showRegisters calls the
 * stack, status and register builders in turn and sends their lines to the console. Register and
 * EEPROM rows keep fixed columns, with blanks for bytes left out, so the characters at the end
 * stay aligned.
 */
#include "inspect/register_display.h"

#include <cstdio>

#include "shell/simulator.h"

namespace kestrel {

namespace {
// Everything outside 21 to 7E becomes a blank, so control bytes cannot disturb the line and each
// byte keeps one column.
char shownCharacter(uint8_t byte) { return (byte >= 0x21 && byte <= 0x7E) ? static_cast<char>(byte) : ' '; }
}  // namespace

void formatStackLine(const Simulator& sim, char* out) {
    const Cpu& cpu = sim.cpu;
    // The depth wraps at 16 bits; an underflow shows as a negative depth.
    int n = std::snprintf(out, displayLineSize, "stackdepth=%-5d  max stackdepth=%-5d:",
                          static_cast<int16_t>(cpu.stackDepth), static_cast<int16_t>(cpu.stackMax));
    // n is where the next slot goes. The heading has at most 41 characters, with two depths like
    // -32768, and eight slots add 40, so the line stays within 96 bytes.
    for (uint16_t slot : cpu.stack) n += std::snprintf(out + n, displayLineSize - n, " %04x", slot);
}

void formatStatusLine(const Simulator& sim, char* out) {
    const Cpu& cpu = sim.cpu;
    uint8_t st = cpu.regs[reg::STATUS];
    std::snprintf(out, displayLineSize, "W=%02x  IP=%04x  Status=%02x (bank=%d %s %s %s)  CONF=%04x  %s\n", cpu.w,
                  cpu.pc, st, (st & status::RP0) ? 1 : 0, (st & status::Z) ? "ZR" : "NZ",
                  (st & status::DC) ? "DC" : "ND", (st & status::C) ? "CY" : "NC", cpu.configWord,
                  cpu.sleeping ? "SLEEP" : "");
}

void formatRegisterRow(const Simulator& sim, uint8_t rowStart, bool limited, char* out) {
    char characters[17];
    char* p = out;
    for (int i = 0; i < 16; ++i) {
        uint8_t r = static_cast<uint8_t>((rowStart & 0xF0) + i);
        // Stays blank for a register that is not selected or not implemented.
        characters[i] = ' ';
        if (limited && !sim.screen.regDisplay[r]) {
            *p++ = ' ';
            *p++ = ' ';
        } else if (!registerImplemented(r)) {
            *p++ = '-';
            *p++ = '-';
        } else {
            uint8_t byte = sim.cpu.regs[registerMap[r]];
            // The size 3 covers two digits and a NUL, which the next character overwrites.
            std::snprintf(p, 3, "%02X", byte);
            p += 2;
            characters[i] = shownCharacter(byte);
        }
        *p++ = ' ';
        if (i == 7) *p++ = ' ';
    }
    characters[16] = '\0';
    std::snprintf(p, displayLineSize - static_cast<size_t>(p - out), "  %s\n", characters);
}

void showRegisters(Simulator& sim, bool limited) {
    char text[displayLineSize];
    formatStackLine(sim, text);
    sim.console.print(text);
    // formatStackLine leaves its line open, whereas the status and row builders end theirs.
    sim.console.print("\n");
    formatStatusLine(sim, text);
    sim.console.print(text);
    for (int start = 0; start < 0x100; start += 16) {
        if (limited) {
            bool any = false;
            // A limited display drops a row outright when none of its 16 registers is selected.
            for (int r = start; r < start + 16; ++r) any = any || sim.screen.regDisplay[r];
            if (!any) continue;
        }
        char row[displayLineSize];
        formatRegisterRow(sim, static_cast<uint8_t>(start), limited, row);
        sim.console.printf("%03x: %s", start, row);
    }
}

void formatEepromRow(const Simulator& sim, uint16_t a, uint16_t b, char* out) {
    uint16_t rowStart = a & 0xF0;
    // One row only, whatever b says, so the text always fits.
    uint16_t rowEnd = rowStart | 0x0F;
    if (b > rowEnd) b = rowEnd;
    int n = std::snprintf(out, displayLineSize, " %02x: ", rowStart);
    char characters[17];
    for (uint16_t q = rowStart; q <= rowEnd; ++q) {
        int i = q - rowStart;
        if (q < a || q > b) {
            n += std::snprintf(out + n, displayLineSize - n, "   ");
            characters[i] = ' ';
        } else {
            uint8_t byte = sim.cpu.eeprom[q % eepromBytes];
            n += std::snprintf(out + n, displayLineSize - n, "%02x ", byte);
            characters[i] = shownCharacter(byte);
        }
        if ((q & 0x0F) == 7) n += std::snprintf(out + n, displayLineSize - n, " ");
    }
    characters[16] = '\0';
    std::snprintf(out + n, displayLineSize - n, "  %s\n", characters);
}

}  // namespace kestrel

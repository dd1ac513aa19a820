/*
 * Saves the simulation to a picfile and restores it. The header is converted field by field at
 * fixed offsets, and the blocks follow in one order for both directions: program, then for the
 * full kind registers, EEPROM and screen. The reader starts with a decoded header and the file
 * standing just after it. Header mismatches are refused before anything is changed, while a short
 * block resets the machine. Any change to the layout has to be made in the encoding and decoding,
 * and in the writer and reader, together.
 */
#include "files/picfile.h"

#include <cstring>

#include "cpu/cpu.h"
#include "files/file_writing.h"
#include "inspect/line_map.h"
#include "inspect/symbols.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr char magicText[] = "TALVEX";
constexpr char processorText[] = "16F84A";
// 80 columns of two bytes each, the character and its attribute.
constexpr int screenRowBytes = 160;

// Splitting by shifts keeps the file little-endian whatever the byte order of the host.
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The text of a NUL-padded 8-byte field equals text (a field without NUL is 8 characters long).
bool fieldIs(const char (&field)[8], const char* text) {
    // The bounded search is needed because a field of 8 characters has no NUL. Comparing the
    // lengths as well refuses a longer text that merely begins with the expected one.
    size_t n = strnlen(field, sizeof field);
    return n == std::strlen(text) && std::memcmp(field, text, n) == 0;
}

// By the time a block turns out short, earlier data may already be in the machine, hence the reset
// before the message.
void failRead(Simulator& sim) {
    resetInternal(sim);
    sim.console.print("Cannot read from file\n");
}

// Reads up to length bytes; false on a short read. *got tells how many arrived.
bool readBlock(std::FILE* file, uint8_t* buf, size_t length, size_t* got) {
    *got = std::fread(buf, 1, length, file);
    return *got == length;
}

}  // namespace

// The offsets leave no gap: the stack takes bytes 36 to 67, and the last field's 68 bytes from 76
// on end at 144.
void PicfileHeader::encode(uint8_t (&b)[size]) const {
    std::memset(b, 0, size);
    std::memcpy(b + 0, magic, 8);
    std::memcpy(b + 8, processor, 8);
    put16(b + 16, kind);
    put16(b + 18, bytesPerWord);
    put16(b + 20, programSize);
    put16(b + 22, registerSize);
    put16(b + 24, eepromSize);
    put16(b + 26, w);
    put16(b + 28, pc);
    put16(b + 30, stackPointer);
    put16(b + 32, stackDepth);
    put16(b + 34, stackMax);
    for (int i = 0; i < 16; ++i) put16(b + 36 + 2 * i, stack[i]);
    put16(b + 68, reserved68);
    put16(b + 70, configWord);
    put16(b + 72, cursorRow);
    put16(b + 74, cursorColumn);
    std::memcpy(b + 76, reserved76.data(), reserved76.size());
}

// Nothing is validated here, so the fields can hold any value until hasPicfileMagic and
// readPicfile have tested them.
PicfileHeader PicfileHeader::decode(const uint8_t (&b)[size]) {
    PicfileHeader h;
    std::memcpy(h.magic, b + 0, 8);
    std::memcpy(h.processor, b + 8, 8);
    h.kind = get16(b + 16);
    h.bytesPerWord = get16(b + 18);
    h.programSize = get16(b + 20);
    h.registerSize = get16(b + 22);
    h.eepromSize = get16(b + 24);
    h.w = get16(b + 26);
    h.pc = get16(b + 28);
    h.stackPointer = get16(b + 30);
    h.stackDepth = get16(b + 32);
    h.stackMax = get16(b + 34);
    for (int i = 0; i < 16; ++i) h.stack[i] = get16(b + 36 + 2 * i);
    h.reserved68 = get16(b + 68);
    h.configWord = get16(b + 70);
    h.cursorRow = get16(b + 72);
    h.cursorColumn = get16(b + 74);
    std::memcpy(h.reserved76.data(), b + 76, h.reserved76.size());
    return h;
}

bool hasPicfileMagic(const PicfileHeader& header) { return fieldIs(header.magic, magicText); }

void readPicfile(Simulator& sim, const PicfileHeader& h, std::FILE* file) {
    Cpu& cpu = sim.cpu;
    if ((h.kind != PicfileHeader::kindProgram && h.kind != PicfileHeader::kindFull) || h.bytesPerWord != 2) {
        sim.console.print("Unknown picfile type\n");
        return;
    }
    // The register and EEPROM sizes are tested for the full kind only, as a program picfile
    // carries 0 in both.
    if (!fieldIs(h.processor, processorText) || h.programSize != programWords ||
        (h.kind == PicfileHeader::kindFull && (h.registerSize != 0x100 || h.eepromSize != eepromBytes))) {
        sim.console.print("Picfile not for this processor.\n");
        return;
    }
    clearSymbols(sim.symbols);
    clearLineMap(sim.lineMap);

    uint8_t program[picfile::programBytes];
    size_t got = 0;
    // The outcome is kept until the bytes that did arrive are stored: 5 bytes fill words 0 and 1
    // and the low half of word 2.
    bool whole = readBlock(file, program, sizeof program, &got);
    // Words are taken as stored; a word only half read keeps its other byte.
    for (size_t i = 0; i < got; ++i) {
        uint16_t& word = cpu.program[i / 2];
        word = (i % 2 == 0) ? static_cast<uint16_t>((word & 0xFF00) | program[i])
                            : static_cast<uint16_t>((word & 0x00FF) | program[i] << 8);
    }
    if (!whole) return failRead(sim);
    if (h.kind == PicfileHeader::kindProgram) return;

    // The registers wait in this buffer until the EEPROM and screen have arrived too, so a file
    // cut short there never has its registers written.
    uint8_t regs[picfile::registerBytes];
    if (!readBlock(file, regs, sizeof regs, &got)) return failRead(sim);
    uint8_t eeprom[picfile::eepromBytes];
    whole = readBlock(file, eeprom, sizeof eeprom, &got);
    std::memcpy(cpu.eeprom.data(), eeprom, got);
    if (!whole) return failRead(sim);
    uint8_t screen[picfile::screenBytes];
    if (!readBlock(file, screen, sizeof screen, &got)) return failRead(sim);
    UserScreen& user = sim.userScreen;
    // The buffer holds 2000 pairs, so the screen must not have more cells than that.
    for (size_t i = 0; i < user.cells.size(); ++i) user.cells[i] = Cell{screen[2 * i], screen[2 * i + 1]};

    cpu.w = static_cast<uint8_t>(h.w & 0xFF);
    // The stack pointer indexes the 8 slots; a file cannot point it elsewhere.
    cpu.stackIndex = h.stackPointer % stackSlots;
    cpu.stackDepth = h.stackDepth;
    cpu.stackMax = h.stackMax;
    // Only the first 8 of the header's 16 stack words are used.
    for (int i = 0; i < stackSlots; ++i) cpu.stack[i] = h.stack[i];
    // The writes take their usual effect on the special function registers; the port display
    // is not drawn meanwhile. Register 0x00 (INDF) is not written.
    bool shown = sim.ports.showPortStatus;
    sim.ports.showPortStatus = false;
    // Going down writes bank 1 before bank 0, so a port's direction in TRISA (0x85) is set before
    // its output in PORTA (0x05).
    for (int r = 0xFF; r >= 0x01; --r) pokeRegister(sim, static_cast<uint8_t>(r), regs[r]);
    sim.ports.showPortStatus = shown;
    // The writes keep TO and PD and clear EEIF, as a program's writes do; the saved state has
    // them all the same. WR stays clear: the write it stood for is not in the file and has stored
    // its byte already.
    constexpr uint8_t statusKept = status::TO | status::PD;
    // With TO and PD as mask 0x18, a register of 0x19 and a saved 0x09 give 0x01 | 0x08 = 0x09.
    cpu.regs[reg::STATUS] =
        static_cast<uint8_t>((cpu.regs[reg::STATUS] & ~statusKept) | (regs[reg::STATUS] & statusKept));
    cpu.regs[reg::EECON1] |= regs[reg::EECON1] & eecon1::EEIF;
    // Set once more after the register writes, so that W ends with the saved value.
    cpu.w = static_cast<uint8_t>(h.w & 0xFF);
    // The program counter has 13 bits; a stored 0x2005 becomes 0x0005.
    cpu.pc = h.pc & 0x1FFF;
    cpu.configWord = h.configWord;
    configChanged(sim);
    // Both are byte offsets in the file: 1920 is row 12 and 158 is column 79, packed as 0x0C4F.
    // The limits keep the cursor on the 25 by 80 screen.
    int row = h.cursorRow / screenRowBytes;
    int column = h.cursorColumn / 2;
    if (row > 24) row = 24;
    if (column > 79) column = 79;
    user.cursor = static_cast<uint16_t>(row << 8 | column);
}

void writePicfile(Simulator& sim, const char* name, uint16_t kind) {
    const Cpu& cpu = sim.cpu;
    const bool full = kind == PicfileHeader::kindFull;
    PicfileHeader h;
    // The closing NUL is left out of the copy; the field's zero initialisation supplies the
    // padding.
    std::memcpy(h.magic, magicText, sizeof magicText - 1);
    std::memcpy(h.processor, processorText, sizeof processorText - 1);
    h.kind = kind;
    h.bytesPerWord = 2;
    h.programSize = programWords;
    // For a program picfile these fields keep their zeros.
    if (full) {
        h.registerSize = 0x100;
        h.eepromSize = eepromBytes;
        h.w = cpu.w;
        h.pc = cpu.pc;
        h.stackPointer = cpu.stackIndex;
        h.stackDepth = cpu.stackDepth;
        h.stackMax = cpu.stackMax;
        for (int i = 0; i < stackSlots; ++i) h.stack[i] = cpu.stack[i];
        h.configWord = cpu.configWord;
        h.cursorRow = static_cast<uint16_t>((sim.userScreen.cursor >> 8) * screenRowBytes);
        h.cursorColumn = static_cast<uint16_t>((sim.userScreen.cursor & 0xFF) * 2);
    }

    OutputFile out(sim, name);
    if (!out.create()) return;
    uint8_t header[PicfileHeader::size];
    h.encode(header);
    out.write(header, sizeof header);
    uint8_t program[picfile::programBytes];
    for (int i = 0; i < programWords; ++i) put16(program + 2 * i, cpu.program[i]);
    out.write(program, sizeof program);
    if (full) {
        // These sizes come from the arrays, but the reader uses the picfile constants. They must
        // agree, or each later block would be read from the wrong place.
        out.write(cpu.regs.data(), cpu.regs.size());
        out.write(cpu.eeprom.data(), cpu.eeprom.size());
        uint8_t screen[picfile::screenBytes];
        for (size_t i = 0; i < sim.userScreen.cells.size(); ++i) {
            screen[2 * i] = sim.userScreen.cells[i].ch;
            screen[2 * i + 1] = sim.userScreen.cells[i].attr;
        }
        out.write(screen, sizeof screen);
    }
    out.finish();
}

}  // namespace kestrel

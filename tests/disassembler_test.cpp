// One program word as one disassembly line.
#include <gtest/gtest.h>

#include <cstring>

#include "fixtures/file_fixtures.h"
#include "inspect/disassembler.h"
#include "inspect/symbols.h"
#include "session.h"

namespace kestrel::test {
namespace {

// Takes the text without printing it; the console output has its own test below.
std::string lineOf(Session& s, uint16_t address) { return disassembleLine(s.sim, address).text; }

// The line of word w at address 0 without a label: "0000" + 14 blanks + word + 2 blanks + instruction.
std::string plain(const char* word, const char* instruction) {
    // The fourteen blanks are a separator and an empty label column of thirteen characters, so the
    // word starts in the same column with or without a label.
    return std::string("0000") + std::string(14, ' ') + word + "  " + instruction;
}

// Several encodings share a mnemonic because some bits are ignored: 3Cxx and 3Dxx are both SUBLW,
// and 0x0020 is as much a NOP as 0x0000. Unassigned words still get a line, as NOPU or NOP.
TEST(Disassembler, TableOfWords) {
    struct Case { uint16_t word; const char* text; };
    // In the byte instructions bit 7 picks the destination: 0x0203 has it clear and ends in W,
    // 0x0383 has it set and ends in F. In the bit instructions bits 7 to 9 are the bit number, so
    // 0x1786 is register 06, bit 7. RETLW adds its literal as a character from 21 to 7f, but not
    // for 20 or 80.
    const Case cases[] = {
        {0x3FFF, "ADDLW   ff"},       {0x3E05, "ADDLW   05"},       {0x3C10, "SUBLW   10"},
        {0x3D10, "SUBLW   10"},       {0x0000, "NOP"},              {0x0020, "NOP"},
        {0x0040, "NOP"},              {0x0060, "NOP"},              {0x0001, "NOPU"},
        {0x0061, "NOPU"},             {0x007F, "NOPU"},             {0x3B00, "NOP"},
        {0x3BFF, "NOP"},              {0x0008, "RETURN"},           {0x0009, "RETFIE"},
        {0x0062, "OPTION"},           {0x0063, "SLEEP"},            {0x0064, "CLRWDT"},
        {0x0065, "TRIS    05"},       {0x0066, "TRIS    06"},       {0x0067, "TRIS    07"},
        {0x0080, "MOVWF   00"},       {0x00FF, "MOVWF   7f"},       {0x0100, "CLRW"},
        {0x017F, "CLRW"},             {0x0185, "CLRF    05"},       {0x0203, "SUBWF   03,W"},
        {0x0383, "DECF    03,F"},     {0x0486, "IORWF   06,F"},     {0x0506, "ANDWF   06,W"},
        {0x0686, "XORWF   06,F"},     {0x0786, "ADDWF   06,F"},     {0x0806, "MOVF    06,W"},
        {0x098C, "COMF    0c,F"},     {0x0A8C, "INCF    0c,F"},     {0x0B8C, "DECFSZ  0c,F"},
        {0x0C0C, "RRF     0c,W"},     {0x0D8C, "RLF     0c,F"},     {0x0E0C, "SWAPF   0c,W"},
        {0x0F8C, "INCFSZ  0c,F"},     {0x1003, "BCF     03,0"},     {0x1786, "BSF     06,7"},
        {0x1A85, "BTFSC   05,5"},     {0x1F0B, "BTFSS   0b,6"},     {0x2000, "CALL    000"},
        {0x27FF, "CALL    7ff"},      {0x2810, "GOTO    010"},      {0x2C00, "GOTO    400"},
        {0x30A5, "MOVLW   a5"},       {0x3300, "MOVLW   00"},       {0x38F0, "IORLW   f0"},
        {0x3901, "ANDLW   01"},       {0x3A80, "XORLW   80"},       {0x3441, "RETLW   41      ;A"},
        {0x3420, "RETLW   20"},       {0x3480, "RETLW   80"},       {0x3421, "RETLW   21      ;!"},
        {0x347F, "RETLW   7f      ;\x7f"}, {0x3741, "RETLW   41      ;A"},
        {0xFFFF, "ADDLW   ff"},       {0x4000, "NOP"},  // only 14 bits of the word count
    };
    for (const Case& c : cases) {
        Session s;
        s.sim.cpu.program[0] = c.word;
        char word[8];
        // The expected word is masked like the disassembler's, so 0xFFFF is looked for as 3fff and
        // 0x4000 as 0000.
        std::snprintf(word, sizeof word, "%04x", c.word & 0x3FFF);
        EXPECT_EQ(lineOf(s, 0), plain(word, c.text)) << std::hex << c.word;
    }
}

// Labels come from the symbol table by address. The operand of GOTO stays a number even though
// address 010 has a label.
TEST(Disassembler, LabelsAndAddressReduction) {
    Session s;
    s.sim.cpu.program[0x10] = 0x2810;
    appendSymbol(s.sim.symbols, "LOOP", 4, 0x10);
    appendSymbol(s.sim.symbols, "AGAIN", 5, 0x10);  // the first record of a value labels it
    EXPECT_EQ(lineOf(s, 0x10), "0010 LOOP         2810  GOTO    010");
    // Addresses wrap at 0x400 words: 0x410 is the same line as 0x10, label included, and 0x1FFF is
    // 0x3FF. The line prints the reduced address.
    EXPECT_EQ(lineOf(s, 0x410), "0010 LOOP         2810  GOTO    010");
    EXPECT_EQ(lineOf(s, 0x1FFF), "03ff              3fff  ADDLW   ff");

    // Thirteen characters fill the label column, so the word follows with no blank between. A
    // fourteenth is dropped, which keeps the columns after it in place.
    appendSymbol(s.sim.symbols, "THIRTEENCHARS", 13, 0x11);
    appendSymbol(s.sim.symbols, "FOURTEENCHARSX", 14, 0x12);
    EXPECT_EQ(lineOf(s, 0x11), "0011 THIRTEENCHARS3fff  ADDLW   ff");
    EXPECT_EQ(lineOf(s, 0x12), "0012 FOURTEENCHARS3fff  ADDLW   ff");
}

TEST(Disassembler, PrintDisassemblyPrintsTheLine) {
    Session s;
    s.sim.cpu.program[5] = 0x0008;
    // Anything printed while the session was set up has to go first, since the whole transcript is
    // compared.
    s.platform.clearTranscript();
    printDisassembly(s.sim, 5);
    EXPECT_EQ(s.platform.transcript(), "0005              0008  RETURN\n");
}

TEST(Disassembler, ListingOfAnExampleWithItsLabels) {
    ScratchDir dir;
    copySource("examples/lookup_table.cod", "e.cod");
    Session s;
    ASSERT_EQ(s.run("load e.cod"), "");
    // The start is an expression: table is 0xFE, so table-2 is 0xFC, and L8 asks for eight lines,
    // up to 0x103. With this file loaded, operands 0a and 02 appear as PCLATH and PCL.
    EXPECT_EQ(s.run("u table-2 L8"),
              "00fc              0a8a  INCF    PCLATH,F\n"
              "00fd              0082  MOVWF   PCL\n"
              "00fe table        3400  RETLW   00\n"
              "00ff              3401  RETLW   01\n"
              "0100              3404  RETLW   04\n"
              "0101              3409  RETLW   09\n"
              "0102              3410  RETLW   10\n"
              "0103              3419  RETLW   19\n");
    // Without arguments the listing goes on where the last one stopped, at 0x104, and prints 21
    // lines. The table's sixteen squares end at 0x10D with e1 (225); the words after it are
    // unprogrammed and read as 3fff.
    EXPECT_EQ(s.run("u"),
              "0104              3424  RETLW   24      ;$\n"
              "0105              3431  RETLW   31      ;1\n"
              "0106              3440  RETLW   40      ;@\n"
              "0107              3451  RETLW   51      ;Q\n"
              "0108              3464  RETLW   64      ;d\n"
              "0109              3479  RETLW   79      ;y\n"
              "010a              3490  RETLW   90\n"
              "010b              34a9  RETLW   a9\n"
              "010c              34c4  RETLW   c4\n"
              "010d              34e1  RETLW   e1\n"
              "010e              3fff  ADDLW   ff\n"
              "010f              3fff  ADDLW   ff\n"
              "0110              3fff  ADDLW   ff\n"
              "0111              3fff  ADDLW   ff\n"
              "0112              3fff  ADDLW   ff\n"
              "0113              3fff  ADDLW   ff\n"
              "0114              3fff  ADDLW   ff\n"
              "0115              3fff  ADDLW   ff\n"
              "0116              3fff  ADDLW   ff\n"
              "0117              3fff  ADDLW   ff\n"
              "0118              3fff  ADDLW   ff\n");
    // A label alone serves as the start address, and the new start replaces the place where the
    // listing had stopped.
    EXPECT_EQ(s.run("u again L2"),
              "0004 again        080c  MOVF    0c,W\n"
              "0005              20f6  CALL    0f6\n");
    // The shortened name finds its one label, at the address that the CALL above goes to.
    EXPECT_EQ(s.run("calc squ"), "00F6\n");
}

}  // namespace
}  // namespace kestrel::test

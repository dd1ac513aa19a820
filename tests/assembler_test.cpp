// The assemble command: typed lines into program memory, its errors, directives and prompt.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cpu/instruction_table.h"
#include "fixtures/file_fixtures.h"
#include "inspect/disassembler.h"
#include "inspect/symbols.h"
#include "session.h"

namespace kestrel::test {
namespace {

// What the tests expect in a program word nothing was stored to: all 14 bits set. A stored dw ffff
// reads the same, so there only the advance of the prompt shows that it was stored.
constexpr uint16_t erased = 0x3FFF;

// One word of every instruction, with the lowest and highest value of each operand field.
constexpr uint16_t everyInstruction[] = {
    0x0000, 0x0008, 0x0009, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // NOP .. TRIS 7
    0x0080, 0x00FF, 0x0100, 0x0180, 0x01FF,                                  // MOVWF, CLRW, CLRF
    0x0200, 0x02FF, 0x0300, 0x03FF, 0x0400, 0x04FF, 0x0500, 0x05FF,          // SUBWF .. ANDWF
    0x0600, 0x06FF, 0x0700, 0x07FF, 0x0800, 0x08FF, 0x0900, 0x09FF,          // XORWF .. COMF
    0x0A00, 0x0AFF, 0x0B00, 0x0BFF, 0x0C00, 0x0CFF, 0x0D00, 0x0DFF,          // INCF .. RLF
    0x0E00, 0x0EFF, 0x0F00, 0x0FFF, 0x0786, 0x0806,                          // SWAPF, INCFSZ
    0x1000, 0x13FF, 0x1400, 0x17FF, 0x1800, 0x1BFF, 0x1C00, 0x1FFF, 0x1683,  // bit instructions
    0x2000, 0x27FF, 0x2800, 0x2FFF,                                          // CALL, GOTO
    0x3000, 0x30FF, 0x3400, 0x3441, 0x347F, 0x34FF,                          // MOVLW, RETLW
    0x3800, 0x38FF, 0x3900, 0x39FF, 0x3A00, 0x3AFF, 0x3C00, 0x3CFF, 0x3E00, 0x3EFF,
};

std::string lower(std::string s) {
    for (char& c : s) c = lowerAscii(c);
    return s;
}

// The transcript of "a address" with the given lines, then an empty line, as the command loop
// prints it; the input ends after that.
std::string assembling(Session& s, const std::string& address, const std::string& lines) {
    return s.transcript("a " + address + "\n" + lines + "\n");
}

TEST(Assembler, TheDisassemblersTextAssemblesBackToTheSameWord) {
    std::set<const InstructionForm*> covered;
    for (uint16_t word : everyInstruction) {
        // A fresh session for each word, so that no earlier word or kept start address can hide a
        // failure.
        Session s;
        // The source word lies just below the two addresses assembled to, 201 and 202, so neither
        // typed line overwrites it.
        s.sim.cpu.program[0x200] = word;
        // The address takes columns 0 to 3 and the word columns 18 to 21, so the mnemonic begins
        // at column 24. A change to the listing's layout must change this offset too.
        std::string text = disassembleLine(s.sim, 0x200).text + 24;  // the instruction after the word
        std::string typed = text + "\n" + lower(text);
        EXPECT_EQ(assembling(s, "201", typed), ">a 201\n0201 " + text + "\n0202 " + lower(text) + "\n0203 \n>\n")
            << text;
        EXPECT_EQ(s.sim.cpu.program[0x201], word) << text;
        EXPECT_EQ(s.sim.cpu.program[0x202], word) << lower(text);
        // Forms are told apart by their address, which works as long as decodeInstruction returns
        // a reference into the same table that instructionTable() walks below.
        covered.insert(&decodeInstruction(word));
    }
    // Every mnemonic the assembler knows is among the cases.
    for (const InstructionForm& form : instructionTable())
        if (form.assembled) {
            // A form newly marked as assembled fails here until everyInstruction has a word that
            // decodes to it.
            EXPECT_TRUE(covered.count(&form)) << form.mnemonic;
        }
}

TEST(Assembler, StoresEachLineAndPromptsWithTheNextAddress) {
    Session s;
    // Without a destination the result goes to the file register: addwf 20 is 0700 + 80 + 20 =
    // 07A0, while ",w" and ", 0" leave bit 7 clear and give 0720. The line with only a comment
    // stores nothing, so 001A is prompted twice.
    EXPECT_EQ(assembling(s, "10", "movlw 55\naddwf 20\naddwf 20,w\nADDWF 20 , 0\nbsf 3,5\ngoto 7ff\ntris 6\n"
                                  "movf 7f,1\n  clrw  \nnop ; comment\n; comment only\ncall\t10"),
              ">a 10\n0010 movlw 55\n0011 addwf 20\n0012 addwf 20,w\n0013 ADDWF 20 , 0\n0014 bsf 3,5\n"
              "0015 goto 7ff\n0016 tris 6\n0017 movf 7f,1\n0018   clrw  \n0019 nop ; comment\n"
              "001A ; comment only\n001A call\t10\n001B \n>\n");
    // One word for each address from 10 on; the last entry, for 1B, checks that nothing was stored
    // beyond the call.
    const uint16_t expected[] = {0x3055, 0x07A0, 0x0720, 0x0720, 0x1683, 0x2FFF, 0x0066, 0x08FF,
                                 0x0100, 0x0000, 0x2010, erased};
    for (uint16_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(s.sim.cpu.program[0x10 + i], expected[i]) << std::hex << 0x10 + i;
    EXPECT_EQ(s.sim.listing.nextAssembleAddress, 0x1B);
}

TEST(Assembler, EveryErrorIsShownAtItsPlaceAndStoresNothing) {
    struct Case {
        const char* line;
        const char* message;  // indented to where the scan stopped
    };
    // The indent counts from the start of the typed line, without the five characters of the
    // address prompt. A value that is out of range is marked behind its last digit: "movwf 80"
    // gets 8 spaces. Many cases sit just past a limit: file 7f, bit 7, literal ff, call 7ff, org
    // 3ff; tris takes 5 to 7.
    const Case cases[] = {
        {"movwf 80", "        file number?"},
        {"bsf 80,1", "      file number?"},
        {"addwf ff,w", "        file number?"},
        {"movlw 100", "         number?"},
        {"call 800", "        number?"},
        {"tris 4", "      number?"},
        {"tris 8", "      number?"},
        {"bsf 3,8", "       number?"},
        {"bcf 3,x", "       number?"},
        {"movlw count", "           number?"},  // not plain hex
        {"movlw 1+2", "         number?"},      // no expressions
        {"movlw 'A'", "         number?"},
        {"org 400", "       number?"},
        {"addwf 20,x", "          parameter?"},
        {"addwf 20 w", "         parameter?"},
        {"addwf 20,f x", "           parameter?"},
        {"bsf 3", "     parameter?"},
        {"bsf 3,", "      parameter?"},
        {"nop 1", "    parameter?"},
        {"movlw", "     parameter?"},
        {"movlw ; 5", "      parameter?"},
        {"movlw 5 6", "        parameter?"},
        {"org", "   parameter?"},
        {"org 10 20", "       parameter?"},
        {"mov 1", "   opcode?"},
        {"nopu", "    opcode?"},
        {"movlw55", "       opcode?"},
        {"db 1,2,10000", "            number?"},  // the whole line is dropped
        {"dw 1 x", "      number?"},
        {"dt 'abc", "       number?"},  // a text without its closing quote
    };
    for (const Case& c : cases) {
        Session s;
        // The second 0010 is the prompt after the error: the same address is offered again.
        EXPECT_EQ(assembling(s, "10", c.line), std::string(">a 10\n0010 ") + c.line + "\n" + c.message + "\n0010 \n>\n");
        EXPECT_EQ(s.sim.cpu.program[0x10], erased) << c.line;
        // The second word matters for "db 1,2,10000", whose two good values would fill 10 and 11
        // if words were stored before the whole line had been read.
        EXPECT_EQ(s.sim.cpu.program[0x11], erased) << c.line;
        EXPECT_EQ(s.sim.listing.nextAssembleAddress, 0x10) << c.line;
    }
}

TEST(Assembler, DataDirectivesAndOrgWrapAtTheEndOfProgramMemory) {
    Session s;
    // dt stores one RETLW for each character or value: 'H' (48) becomes 3448 at 3FE, 'i' goes to
    // 3FF and the 0 wraps to address 000. db keeps the low byte (1234 gives 34) and dw the low 14
    // bits (7abc gives 3ABC). Blanks separate values as commas do, a semicolon inside quotes is
    // text, and db without values stores nothing.
    EXPECT_EQ(assembling(s, "3fe", "dt 'Hi',0\ndb 1234 ff\ndw ffff, 7abc\ndb\ndb \"a;b\" , 'c' ; two texts\n"
                                   "dw 'A'\norg 200\norg 3ff"),
              ">a 3fe\n03FE dt 'Hi',0\n0001 db 1234 ff\n0003 dw ffff, 7abc\n0005 db\n"
              "0005 db \"a;b\" , 'c' ; two texts\n0009 dw 'A'\n000A org 200\n0200 org 3ff\n03FF \n>\n");
    const std::pair<uint16_t, uint16_t> stored[] = {
        {0x3FE, 0x3448}, {0x3FF, 0x3469}, {0x000, 0x3400}, {0x001, 0x0034}, {0x002, 0x00FF},
        {0x003, 0x3FFF}, {0x004, 0x3ABC}, {0x005, 0x0061}, {0x006, 0x003B}, {0x007, 0x0062},
        {0x008, 0x0063}, {0x009, 0x0041}, {0x00A, erased},  {0x200, erased},
    };
    // Address 200 must still be erased: org moves the next address and writes no word.
    for (auto [address, word] : stored) EXPECT_EQ(s.sim.cpu.program[address], word) << std::hex << address;
    EXPECT_EQ(s.sim.listing.nextAssembleAddress, 0x3FF);
}

TEST(Assembler, StartAddressIsKeptBetweenCommandsAndResetToZero) {
    Session s;
    // A refused address leaves the kept one alone, so the plain "a" still starts at 0000. 10010 is
    // refused and not cut to its low 16 bits, which would be the valid address 0010.
    EXPECT_EQ(s.transcript("a 400\na zz\na 10010\na\n"),
              ">a 400\n     address?\n>a zz\n    number?\n    address?\n>a 10010\n       address?\n>a\n0000 \n>\n");
    // The first plain "a" starts at 0000 because the address wrapped after 3FF. The second shows
    // the effect of reset, since without it the prompt would be 0001.
    EXPECT_EQ(s.transcript("a 3ff\nnop\n\na\nmovlw 1\n\nreset\na\n"),
              ">a 3ff\n03FF nop\n0000 \n>a\n0000 movlw 1\n0001 \n>reset\n>a\n0000 \n>\n");
    // Read after the reset, so these two checks also show that reset keeps program memory.
    EXPECT_EQ(s.sim.cpu.program[0x3FF], 0x0000);
    EXPECT_EQ(s.sim.cpu.program[0x000], 0x3001);
}

TEST(Assembler, HexOperandsMayNameSymbols) {
    Session s;
    // The third argument is the length of the name, the last its value.
    appendSymbol(s.sim.symbols, "ACE", 3, 0x42);
    appendSymbol(s.sim.symbols, "COUNT", 5, 0x0C);
    // COUNT is in the table and 0C would be a valid file number, yet "movwf count" is refused;
    // unlike ace, be and ac, the name is not made of hex digits alone. Address 0001 is then
    // offered again and takes "movlw be".
    EXPECT_EQ(assembling(s, "0", "movlw ace\nmovwf count\nmovlw be\nmovlw ac"),
              ">a 0\n0000 movlw ace\n0001 movwf count\n           number?\n0001 movlw be\n0002 movlw ac\n0003 \n>\n");
    EXPECT_EQ(s.sim.cpu.program[0], 0x3042);
    EXPECT_EQ(s.sim.cpu.program[1], 0x30BE);  // no symbol begins with BE: the hex number
    EXPECT_EQ(s.sim.cpu.program[2], 0x3042);  // the one symbol that begins with AC
}

TEST(Assembler, OperandsMayBeHexAfter0xOrDecimalAfterAPoint) {
    Session s;
    // The point applies to each operand by itself: file 12 is 0C and bit 7 adds 380, so 1400 + 380
    // + 0C = 178C. Decimal values meet the same limit as hex ones, and .256 is one too many for a
    // literal.
    EXPECT_EQ(assembling(s, "0", "movlw 0x1F\nbsf .12,.7\nmovlw .256"),
              ">a 0\n0000 movlw 0x1F\n0001 bsf .12,.7\n0002 movlw .256\n          number?\n0002 \n>\n");
    EXPECT_EQ(s.sim.cpu.program[0], 0x301F);
    EXPECT_EQ(s.sim.cpu.program[1], 0x178C);
}

TEST(Assembler, EndOfInputEndsTheCommandAndKeepsWhatWasStored) {
    Session s;
    // The last line has no line end and is still assembled, and the prompt for 0011 appears before
    // the input is found to be at its end.
    EXPECT_EQ(s.transcript("a 10\nmovlw 1"), ">a 10\n0010 movlw 1\n0011 \n>\n");
    EXPECT_EQ(s.sim.cpu.program[0x10], 0x3001);
}

// The example program typed line by line, as its listing from the HEX file shows it.
constexpr const char* checksumTyped = R"(bsf 3,5
movlw f0
movwf 06
bcf 3,5
clrf 0d
clrf 0e
clrf 0f
movlw 06
movwf 0c
movf 0f,w
call 040
addwf 0d,f
btfsc 3,0
incf 0e,f
incf 0f,f
decfsz 0c,f
goto 009
swapf 0d,w
xorwf 0e,w
movwf 10
rlf 10,f
rrf 0e,f
comf 10,w
andlw 0f
iorlw 30
xorlw 05
sublw 40
addlw 07
movwf 06
call 021
clrwdt
nop
goto 020
decf 10,f
btfss 10,0
bsf 10,7
incfsz 10,w
iorwf 0d,f
andwf 0e,w
subwf 10,f
return
org 40
addwf 02,f
dt 'Kes',80,ff,'~'
dw 2abc
)";

TEST(Assembler, ATypedProgramRunsLikeTheSameProgramFromItsHexFile) {
    ScratchDir dir;
    copySource("examples/checksum.hex", "checksum.hex");
    Session typed;
    Session loaded;
    // checksumTyped already ends its last line, so the newline added here is the empty line that
    // leaves the assemble command.
    typed.transcript(std::string("reset\na 0\n") + checksumTyped + "\n");
    loaded.run("load checksum.hex");
    // Compares all of program memory, including the gap from 29 to 3F that org 40 skips. The runs
    // below mean nothing if the programs differ, hence the assertion.
    ASSERT_EQ(typed.sim.cpu.program, loaded.sim.cpu.program);

    std::string typedRun = typed.run("go 20");
    EXPECT_EQ(typedRun, loaded.run("go 20"));
    // Two runs that failed alike would also compare equal, so this makes sure that the run reached
    // its breakpoint at 20, where the program jumps to itself.
    EXPECT_NE(typedRun.find("Breakpoint: Memory"), std::string::npos) << typedRun;
    EXPECT_EQ(typed.sim.cpu.pc, 0x20u);
    EXPECT_EQ(typed.sim.cpu.regs, loaded.sim.cpu.regs);
    EXPECT_EQ(typed.sim.cpu.w, loaded.sim.cpu.w);
    EXPECT_EQ(typed.sim.run.totalCycles, loaded.sim.run.totalCycles);
}

// Notes the screen each time a line is asked for, as the user sees it at the prompt.
struct ScreenAtEachPrompt : HeadlessPlatform {
    std::vector<std::string> screens;
    InputLine readInputLine(char* buf, size_t cap) override {
        // The screen is taken before the line is read, so screens[n] shows the effect of the first
        // n lines and not of the one about to be typed.
        std::string screen;
        for (int r = 0; r < rows(); ++r) screen += rowText(r) + "\n";
        screens.push_back(screen);
        return HeadlessPlatform::readInputLine(buf, cap);
    }
};

TEST(Assembler, TheDisassemblyWindowShowsEachStoredWordAtTheNextPrompt) {
    ScreenAtEachPrompt platform;
    platform.allowMode(ScreenMode::Text132x50, true);
    Simulator sim{platform};
    // A writable array, as argv holds char* and a string literal is const.
    char program[] = "kestrel";
    char* argv[] = {program};
    startUp(sim, 1, argv);
    // The empty line leaves the assembler. The loop then asks a fifth time, finds the queue empty
    // and ends.
    for (const char* line : {"a 0", "movlw 55", "goto 7ff", ""}) platform.queueLine(line);
    runCommandLoop(sim);
    ASSERT_EQ(platform.screens.size(), 5u);  // ">", "0000 ", "0001 ", "0002 ", ">"
    // Each word is looked for on two screens: missing at the prompt where its line is about to be
    // typed, present at the next one. This rules out a window that is redrawn only when the
    // command ends.
    EXPECT_EQ(platform.screens[1].find("3055  MOVLW   55"), std::string::npos) << platform.screens[1];
    EXPECT_NE(platform.screens[2].find("0000              3055  MOVLW   55"), std::string::npos) << platform.screens[2];
    EXPECT_EQ(platform.screens[2].find("2fff  GOTO    7ff"), std::string::npos) << platform.screens[2];
    EXPECT_NE(platform.screens[3].find("0001              2fff  GOTO    7ff"), std::string::npos) << platform.screens[3];
}

}  // namespace
}  // namespace kestrel::test

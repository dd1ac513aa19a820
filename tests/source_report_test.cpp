// The source line after the report of the next instruction, and the source positions of where.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/file_fixtures.h"
#include "session.h"

namespace kestrel::test {
namespace {

const std::string fixture = "tests/fixtures/cod/source/";

void copyProgram(bool withSub = true) {
    for (const char* name : {"main.cod", "main.hex", "main.asm", "chip.inc", "sub.inc"})
        if (withSub || std::string(name) != "sub.inc") copySource(fixture + name, name);
}

// The lines of a report from its disassembly line on.
std::string fromLine(const std::string& out, const std::string& start) {
    size_t at = out.rfind("\n" + start);
    return at == std::string::npos ? out : out.substr(at + 1);
}

TEST(SourceReport, TraceAndRunsShowTheLineOfTheNextInstruction) {
    ScratchDir dir;
    copyProgram();
    Session s;
    ASSERT_EQ(s.run("load main.cod"), "");
    EXPECT_EQ(fromLine(s.run("t"), "0001"),
              "0001              008c  MOVWF   count\n"
              "main.asm:19          movwf   count\n");
    // In the macro's body, at its second use.
    s.run("b 7");
    EXPECT_EQ(fromLine(s.run("g"), "0007"),
              "0007              1406  BSF     PORTB,0\n"
              "main.asm:12          bsf     PORTB, 0\n");
    EXPECT_EQ(fromLine(s.run("r"), "0007"),
              "0007              1406  BSF     PORTB,0\n"
              "main.asm:12          bsf     PORTB, 0\n");
    // A word no line made has no source line.
    s.sim.cpu.pc = 0x20;
    EXPECT_EQ(fromLine(s.run("t"), "0021"), "0021              3fff  ADDLW   ff\n");
}

TEST(SourceReport, AMissingSourceFileIsNamedOnceAndItsPositionsStillShow) {
    ScratchDir dir;
    copyProgram(false);
    Session s;
    ASSERT_EQ(s.run("load main.cod"), "");
    s.run("b a");
    EXPECT_EQ(fromLine(s.run("g"), "000a"),
              "000a sub_add_to_ac080c  MOVF    count,W\n"
              "source file sub.inc not found\n"
              "sub.inc:3\n");
    EXPECT_EQ(fromLine(s.run("t"), "000b"), "000b              078d  ADDWF   acc,F\nsub.inc:4\n");
}

TEST(SourceReport, WhereGivesEachEntrysPosition) {
    ScratchDir dir;
    copyProgram(false);  // positions need no source text
    Session s;
    ASSERT_EQ(s.run("load main.cod"), "");
    s.run("b c");
    s.run("g");
    EXPECT_EQ(s.run("where 4"),
              "0003              1006  BCF     PORTB,0     main.asm:13\n"
              "0004              200a  CALL    00a         main.asm:22\n"
              "000a sub_add_to_ac080c  MOVF    count,W     sub.inc:3\n"
              "000b              078d  ADDWF   acc,F       sub.inc:4\n");
    // After a HEX load of the same program the entries are the plain listing again.
    ASSERT_EQ(s.run("load main.hex"), "");
    EXPECT_EQ(fromLine(s.run("t 7"), "000c"), "000c              0008  RETURN\n");
    EXPECT_EQ(s.run("where 1"), "000b              078d  ADDWF   0d,F\n");
}

}  // namespace
}  // namespace kestrel::test

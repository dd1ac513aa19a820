// The source lines of a program, from the line table and the file names of its COD file: where
// each word came from, where each line's code begins, and the text of the lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/source_files.h"
#include "fixtures/file_fixtures.h"
#include "inspect/line_map.h"
#include "session.h"

namespace kestrel::test {
namespace {

const std::string fixture = "tests/fixtures/cod/source/";

// The three-file program with its sources beside the COD file, in a folder of its own.
void copyProgram(const std::string& folder, bool withSub = true) {
    std::filesystem::create_directories(folder);
    for (const char* name : {"main.cod", "main.asm", "chip.inc", "sub.inc"}) {
        if (!withSub && std::string(name) == "sub.inc") continue;
        copySource(fixture + name, folder + "/" + name);
    }
}

std::string where(const LineMap& map, uint16_t address) { return positionText(map, lineAt(map, address)); }

TEST(LineMap, EachWordKnowsTheLineThatMadeIt) {
    ScratchDir dir;
    copyProgram("prog");
    Session s;
    ASSERT_EQ(s.run("load prog/main.cod"), "");
    const LineMap& map = s.sim.lineMap;
    ASSERT_EQ(map.files.size(), 3u);
    const struct {
        uint16_t address;
        const char* position;
        const char* text;
    } cases[] = {
        {0x000, "main.asm:18", "        movlw   3"},
        {0x001, "main.asm:19", "        movwf   count"},
        {0x002, "main.asm:12", "        bsf     PORTB, 0"},  // the macro's words are its body's lines
        {0x003, "main.asm:13", "        bcf     PORTB, 0"},
        {0x004, "main.asm:22", "        call    sub_add_to_accumulator"},
        {0x007, "main.asm:12", "        bsf     PORTB, 0"},  // the macro used a second time
        {0x009, "main.asm:27", "        goto    start"},
        {0x00A, "sub.inc:3", "        movf    count, W"},
        {0x00C, "sub.inc:6", "        return"},
        {0x40C, "sub.inc:6", "        return"},  // addresses wrap as the program counter does
    };
    for (const auto& c : cases) {
        EXPECT_EQ(where(map, c.address), c.position) << c.address;
        const std::string* text = lineText(map, lineAt(map, c.address));
        ASSERT_NE(text, nullptr) << c.address;
        EXPECT_EQ(*text, c.text) << c.address;
    }
    EXPECT_FALSE(lineAt(map, 0x00D).known());  // past the program
    EXPECT_EQ(where(map, 0x00D), "");
    EXPECT_TRUE(hasSourceLines(map));
}

TEST(LineMap, LinesFindTheirFirstAddressOrTheNextLineWithCode) {
    ScratchDir dir;
    copyProgram("prog");
    Session s;
    ASSERT_EQ(s.run("load prog/main.cod"), "");
    const LineMap& map = s.sim.lineMap;
    const int main = findSourceFile(map, "main.asm");
    const int sub = findSourceFile(map, "SUB.INC");  // names are matched without regard to case
    ASSERT_EQ(main, 0);
    ASSERT_EQ(sub, 2);
    const struct {
        int file;
        uint16_t line;
        bool found;
        CodeLine code;
    } cases[] = {
        {main, 18, true, {18, 0x000}},
        {main, 12, true, {12, 0x002}},  // used twice: the first address
        {main, 1, true, {12, 0x002}},   // the comment, the include and the macro's head have no code
        {main, 17, true, {18, 0x000}},  // a label
        {main, 21, true, {22, 0x004}},  // the line that uses the macro is no code line itself
        {main, 25, true, {27, 0x009}},  // a blank line and the macro's second use
        {main, 27, true, {27, 0x009}},  // the last line with code
        {main, 28, false, {}},          // the include of sub.inc: no code line of main.asm follows
        {main, 400, false, {}},
        {sub, 5, true, {6, 0x00C}},
        {sub, 6, true, {6, 0x00C}},
        {sub, 7, false, {}},
        {findSourceFile(map, "chip.inc"), 1, false, {}},  // a file without code
    };
    for (const auto& c : cases) {
        CodeLine found{};
        EXPECT_EQ(codeLineFrom(map, static_cast<uint16_t>(c.file), c.line, found), c.found) << c.file << ":" << c.line;
        if (c.found) {
            EXPECT_EQ(found, c.code) << c.file << ":" << c.line;
        }
    }
    EXPECT_EQ(findSourceFile(map, "other.asm"), -1);
    EXPECT_EQ(findSourceFile(map, ""), -1);
}

TEST(LineMap, SourcesAreLookedForBesideTheCodFileThenAtTheirOwnPath) {
    ScratchDir dir;
    // Beside the COD file, whatever the current folder.
    copyProgram("beside");
    std::filesystem::create_directories("elsewhere");
    copySource(fixture + "main.cod", "elsewhere/main.cod");
    writeFile("sub.inc", "; a sub.inc of the current folder\n\r\nthird\r\nfourth\nsixth\n\n\n");
    {
        Session s;
        ASSERT_EQ(s.run("load beside/main.cod"), "");
        EXPECT_EQ(*sourceLineToShow(s.sim, lineAt(s.sim.lineMap, 0x00C)), "        return");
    }
    // Not beside it: at the path the COD file gives, here the current folder. Line ends of CR LF
    // lose the CR; the lines past the end of the file have no text.
    Session s;
    ASSERT_EQ(s.run("load elsewhere/main.cod"), "");
    const LineMap& map = s.sim.lineMap;
    const std::string* third = sourceLineToShow(s.sim, lineAt(map, 0x00A));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(*third, "third");
    EXPECT_EQ(map.files[2].lines.size(), 7u);
    // main.asm is found nowhere: named once, the first time one of its lines is wanted.
    s.platform.clearTranscript();
    EXPECT_EQ(sourceLineToShow(s.sim, lineAt(map, 0x000)), nullptr);
    EXPECT_EQ(sourceLineToShow(s.sim, lineAt(map, 0x001)), nullptr);
    EXPECT_EQ(s.platform.transcript(), "source file main.asm not found\n");
    EXPECT_EQ(where(map, 0x001), "main.asm:19");
}

TEST(LineMap, AMissingSourceIsNamedOnceAndItsLinesKeepTheirPositions) {
    ScratchDir dir;
    copyProgram("prog", false);
    Session s;
    // The load itself says nothing: a COD file without its sources loads as before.
    ASSERT_EQ(s.run("load prog/main.cod"), "");
    s.platform.clearTranscript();
    const SourcePosition ret = lineAt(s.sim.lineMap, 0x00C);
    EXPECT_EQ(sourceLineToShow(s.sim, ret), nullptr);
    EXPECT_EQ(sourceLineToShow(s.sim, ret), nullptr);
    EXPECT_NE(sourceLineToShow(s.sim, lineAt(s.sim.lineMap, 0)), nullptr);
    EXPECT_EQ(s.platform.transcript(), "source file sub.inc not found\n");
    EXPECT_EQ(positionText(s.sim.lineMap, ret), "sub.inc:6");
    // A new load reads the files again and may name the file again.
    ASSERT_EQ(s.run("load prog/main.cod"), "");
    s.platform.clearTranscript();
    EXPECT_EQ(sourceLineToShow(s.sim, ret), nullptr);
    EXPECT_EQ(s.platform.transcript(), "source file sub.inc not found\n");
}

TEST(LineMap, OtherLoadsForgetTheLines) {
    ScratchDir dir;
    copyProgram("prog");
    copySource(fixture + "main.hex", "main.hex");
    Session s;
    for (const char* other : {"load main.hex", "load p.pic"}) {
        ASSERT_EQ(s.run("load prog/main.cod"), "");
        ASSERT_TRUE(hasSourceLines(s.sim.lineMap));
        if (std::string(other) == "load p.pic") s.run("create p.pic");
        EXPECT_EQ(s.run(other), "") << other;
        EXPECT_FALSE(hasSourceLines(s.sim.lineMap)) << other;
        EXPECT_FALSE(lineAt(s.sim.lineMap, 0).known()) << other;
        EXPECT_TRUE(s.sim.lineMap.files.empty()) << other;
        EXPECT_EQ(s.sim.symbols.count, 0) << other;
    }
}

}  // namespace
}  // namespace kestrel::test

// help: the command list, topics of the help file and its paging.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/command_table.h"
#include "shell/commands.h"
#include "session.h"
#include "temp_dir.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

const std::string shippedHelpFile = std::string(KESTREL_SOURCE_DIR) + "/DUZU84Z.DAT";

// Runs each test in an empty directory of its own, so that no help file stands in the current one.
class Help : public ::testing::Test {
protected:
    TempDir temp{true};
    fs::path dir = temp.path;
    Session s;

    void SetUp() override { useHelpFile(shippedHelpFile); }
    void useHelpFile(const std::string& path) {
        std::snprintf(s.sim.helpFilePath.data(), s.sim.helpFilePath.size(), "%s", path.c_str());
    }
    std::string write(const std::string& name, const std::string& text) { return temp.file(name, text); }
};

const char* const commandList =
    "ENTEREeprom  CHECKPoint   CHECKStack   TRACETrue    WATCHDog     PAUSE        \n"
    "READUsestris RESET        SOFTUart     STOPWatch    FILLEeprom   SETPorts     \n"
    "ALLRegs      REGBreakpoints            CALC         CONFig       STIMulus     \n"
    "REGDisplay   SHOWregs     HEXScreen    SCReen       BROwse       DIR          \n"
    "THRottle     FEEprom      EEEprom      HEX          RETurn       WATchregs    \n"
    "MACro        OSCope       SYMbols      I2C          BRegisters   EXecute      \n"
    "WAke         FRequency    POrts        EEprom       SAve         WRite        \n"
    "TTrace       Name         Load         Enter        Fill         \n"
    "Breakpoints  Registers    Unassemble   Assemble     Go           Proceede     \n"
    "Trace        Help         Where        Quit         ;            #            \n"
    "Output       Input        Create       View         Keys         REALTIME     \n"
    "LCD          VCD          CHIPMODEL    CONTINUE     CONDITION    IGNORE       \n"
    "LOGPOINT     ASSERT       EXPECT       EXIT         LIST         STEP         \n"
    "NEXT         REGNAMES     SHOWSOURCE   PROFILE      COVERAGE     BACK         \n"
    "REVERSE      HISTORY      \n"
    "Enter HELP HELP to read the \"Help on Help\".\n"
    "Enter HELP EDITOR for the keys of the command line.\n";

TEST_F(Help, ListsEveryCommandWithoutOrWithAWordThatIsNoCommand) {
    const std::string expected = std::string(commandList) + "\n";
    EXPECT_EQ(s.run("help"), expected);
    EXPECT_EQ(s.run("help xyzzy"), expected);
    // Shorter than its minimum abbreviation, a word selects nothing.
    EXPECT_EQ(s.run("help sho"), expected);
}

// The keys of the command line have a topic of their own, and the help on help names it; it also
// tells that a blank and & end a number.
TEST_F(Help, TheEditorTopicAndTheNumbersOfTheHelpOnHelp) {
    std::string editor = s.run("help EDITOR");
    EXPECT_EQ(editor.rfind("The keys of the command line\n", 0), 0u) << editor;
    for (const char* key : {"Up, Down", "F3", "Esc", "Ins", "Home, End", "Tab", "F11", "F12", "F1 ... F10", "Ctrl-A, Ctrl-E",
                            "Ctrl-U, Ctrl-K", "Ctrl-W", "Ctrl-L", "Ctrl-D"})
        EXPECT_NE(editor.find(key), std::string::npos) << key;
    std::string topic = s.run("help help");
    EXPECT_NE(topic.find("HELP EDITOR"), std::string::npos);
    EXPECT_NE(topic.find("CALC 1&3 shows 0001"), std::string::npos);
    EXPECT_NE(topic.find("CALC 1 + 2 shows 0001"), std::string::npos);
    EXPECT_EQ(s.run("calc 1&3"), "0001\n");
    EXPECT_EQ(s.run("calc 1 + 2"), "0001\n");
    EXPECT_NE(s.run("help checkpoint").find("It needs an open OUTPUT log"), std::string::npos);
}

TEST_F(Help, EveryCommandHasATopicInTheShippedFile) {
    for (int row = 0; commandTable[row].minAbbrev != 0; ++row) {
        const CommandEntry& entry = commandTable[row];
        std::string out = s.run(std::string("help ") + entry.name);
        ASSERT_EQ(out.find("Error"), std::string::npos) << entry.name << ": " << out;
        // The topic starts with the name of a command of the same topic, in capitals.
        std::string word = out.substr(0, out.find_first_of(" \n"));
        for (char& c : word) c = lowerAscii(c);
        bool sameTopic = false;
        for (int other = 0; commandTable[other].minAbbrev != 0; ++other)
            sameTopic |= word == commandTable[other].name && commandTable[other].code == entry.code;
        EXPECT_TRUE(sameTopic) << entry.name << " shows: " << out;
    }
}

TEST_F(Help, ShippedFileFitsTheNarrowestCommandWindow) {
    std::ifstream in(shippedHelpFile, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        EXPECT_LE(line.size(), 79u) << "line " << number;
        EXPECT_EQ(line.find_first_of("\r\t"), std::string::npos) << "line " << number;
    }
}

TEST_F(Help, AnAbbreviationShowsTheTopicOfTheCommandItSelects) {
    EXPECT_EQ(s.run("help l"),
              "LOAD [file]         reset and load an Intel HEX, COD or picfile (told apart by\n"
              "                    its content)\n"
              "  Without a name the remembered name (NAME) is loaded.\n"
              "\n");
}

TEST_F(Help, ATopicWithTwoHeaderLinesServesBothCommands) {
    useHelpFile(write("help.dat",
                      "@go\nGO topic\n@regdisplay\n@showregs\nRegister display\n  second line\n@quit\nQUIT\n"));
    EXPECT_EQ(s.run("help regdisplay"), "Register display\n  second line\n\n");
    EXPECT_EQ(s.run("help showregs"), "Register display\n  second line\n\n");
    EXPECT_EQ(s.run("help quit"), "QUIT\n\n");
}

TEST_F(Help, HeaderNamesMatchExactlyAndLinesAreReadAsTextLines) {
    // Upper-case headers name no command; carriage returns are dropped; 0x1A ends the file.
    useHelpFile(write("help.dat", "@GO\r\nwrong\r\n@go extra words\r\nright\r\n\x1a@quit\r\nQUIT\r\n"));
    EXPECT_EQ(s.run("help go"), "right\n\n");
    EXPECT_EQ(s.run("help quit"), "Error in help file.\n\n");
    // A topic at the end of a file without a last line feed.
    useHelpFile(write("help2.dat", "@go\nlast"));
    EXPECT_EQ(s.run("help go"), "last\n");
}

TEST_F(Help, AHelpFileInTheCurrentDirectoryComesFirst) {
    useHelpFile(write("other.dat", "@go\nfrom the program's directory\n"));
    EXPECT_EQ(s.run("help go"), "from the program's directory\n\n");
    write("DUZU84Z.DAT", "@go\nfrom the current directory\n");
    EXPECT_EQ(s.run("help go"), "from the current directory\n\n");
}

TEST_F(Help, MissingFileOrTopic) {
    useHelpFile((dir / "missing.dat").string());
    EXPECT_EQ(s.run("help go"), "Error opening help file.\n\n");
    useHelpFile(write("help.dat", "@quit\nQUIT\n"));
    EXPECT_EQ(s.run("help go"), "Error in help file.\n\n");
    // A directory of the help file's name is no help file: the one beside the executable is read.
    fs::create_directory(dir / "DUZU84Z.DAT");
    EXPECT_EQ(s.run("help quit"), "QUIT\n\n");
}

std::string numberedLines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST_F(Help, ALongTopicPausesEvery24Lines) {
    useHelpFile(write("help.dat", "@go\n" + numberedLines(1, 30) + "@quit\n" + numberedLines(1, 24)));
    // Batch mode answers the wait with Enter, which is not echoed.
    EXPECT_EQ(s.run("help go"), numberedLines(1, 24) + "-- More --\n" + numberedLines(25, 30) + "\n");
    s.platform.queueKey('x');
    EXPECT_EQ(s.run("help go"), numberedLines(1, 24) + "-- More --x\n" + numberedLines(25, 30) + "\n");
    s.platform.queueKey(key::Esc);
    EXPECT_EQ(s.run("help go"), numberedLines(1, 24) + "-- More --\n");
    // Exactly 24 lines need no pause.
    EXPECT_EQ(s.run("help quit"), numberedLines(1, 24) + "\n");
}

// The plain console of a 24-row display holds a line fewer: the pause comes after 23.
TEST_F(Help, TheScreenfulOfAShortConsole) {
    useHelpFile(write("help.dat", "@go\n" + numberedLines(1, 30) + "@quit\n"));
    s.sim.console.height = 24;
    EXPECT_EQ(s.run("help go"), numberedLines(1, 23) + "-- More --\n" + numberedLines(24, 30) + "\n");
}

}  // namespace
}  // namespace kestrel::test

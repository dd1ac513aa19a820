// help: the command list, or one topic of the help file.
#include <cstdio>
#include <cstring>

#include "files/hex_reader.h"
#include "platform/regular_files.h"
#include "screen/line_editor.h"
#include "shell/command_line.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/platform.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr const char* helpFileName = "DUZU84Z.DAT";
// The topic of the command line's keys, which is no command.
constexpr const char* editorTopic = "editor";

// The help file is read in lines as HEX files are: up to 125 characters, carriage returns
// dropped, 0x1A as its end.
struct HelpFile {
    HexLineReader reader;
    HexLine line;

    bool next() { return reader.next(line); }
    bool atHeader() const { return line.text[0] == '@'; }
};

// Every name, with its shortest abbreviation in capitals, in columns of 13 up to column 75.
void listCommands(Simulator& sim) {
    Console& con = sim.console;
    int column = 0;
    for (int row = 0; commandTable[row].minAbbrev != 0; ++row) {
        const CommandEntry& entry = commandTable[row];
        int length = static_cast<int>(std::strlen(entry.name));
        if (column + length > 75) {
            con.print("\n");
            column = 0;
        }
        char text[48];
        int n = 0;
        for (int i = 0; i < length && n < 32; ++i)
            text[n++] = i < entry.minAbbrev ? upperAscii(entry.name[i]) : entry.name[i];
        text[n++] = ' ';
        column += length + 1;
        while (column % 13 != 0 && n < 46) {
            text[n++] = ' ';
            ++column;
        }
        text[n] = '\0';
        con.print(text);
    }
    con.print("\nEnter HELP HELP to read the \"Help on Help\".\n");
    con.print("Enter HELP EDITOR for the keys of the command line.\n");
    con.print("\n");
}

// Prints the lines after the topic's head up to the next header line, a screenful at a time.
void printTopic(Simulator& sim, HelpFile& help) {
    Console& con = sim.console;
    // A screenful: the command window's rows but the one the pause takes.
    const int linesPerScreen = con.height - 1;
    int printed = 0;
    while (!help.atHeader()) {
        // The pause comes only when there is more to show.
        if (printed == linesPerScreen) {
            con.print("-- More --");
            int k = waitKey(sim);
            if (k == key::Esc || k == key::EndOfInput) return;
            if (k >= ' ' && k < 0x100 && k != 0x7F) con.printChar(static_cast<uint8_t>(k));
            con.print("\n");
            printed = 0;
        }
        con.print(help.line.text);
        ++printed;
        if (!help.next()) return;
    }
}

}  // namespace

void cmdHelp(Simulator& sim, int) {
    Console& con = sim.console;
    const char* name = nullptr;
    int row = findCommand(sim.line);
    if (row >= 0) name = commandTable[row].name;
    else if (equalNoCase(sim.line.tokenBuffer, editorTopic) == 0) name = editorTopic;
    if (!name) {
        listCommands(sim);
        return;
    }
    std::FILE* f = openRegularFile(helpFileName);
    if (!f) f = openRegularFile(sim.helpFilePath.data());
    if (!f) {
        con.print("Error opening help file.\n");
        con.print("\n");
        return;
    }
    // Header lines carry the table's names exactly; what follows the name is not looked at.
    size_t length = std::strlen(name);
    HelpFile help;
    help.reader.file = f;
    bool found = false;
    while (help.next()) {
        if (help.atHeader() && std::strncmp(help.line.text + 1, name, length) == 0) {
            found = true;
            break;
        }
    }
    if (!found) {
        con.print("Error in help file.\n");
        std::fclose(f);
        con.print("\n");
        return;
    }
    // Header lines right after the matching one name the other commands of the same topic.
    bool more = help.next();
    while (more && help.atHeader()) more = help.next();
    if (more) printTopic(sim, help);
    std::fclose(f);
    con.print("\n");
}

}  // namespace kestrel

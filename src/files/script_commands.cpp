// input, output and pause: the script and the output log.
#include <sys/stat.h>

#include <cstring>

#include "screen/line_editor.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// A file name given as the rest of the line runs from the scan position to the end of the line.
// Trailing blanks and tabs are not part of it (file names on the PC never end in a blank).
const char* restOfLine(Simulator& sim) {
    CommandLine& line = sim.line;
    size_t end = std::strlen(line.text);
    while (end > line.pos && (line.text[end - 1] == ' ' || line.text[end - 1] == '\t')) --end;
    line.text[end] = '\0';
    return line.text + line.pos;
}

bool isDirectory(std::FILE* f) {
    struct stat st {};
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void cmdInput(Simulator& sim, int) {
    Console& con = sim.console;
    con.closeScript();
    const char* name = restOfLine(sim);
    if (!*name) return;
    std::FILE* f = std::fopen(name, "rb");
    if (f && isDirectory(f)) {
        std::fclose(f);
        f = nullptr;
    }
    if (!f) {
        con.print(name);
        con.print(" not found!\n");
        return;
    }
    std::fseek(f, 0, SEEK_END);
    con.scriptLength = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    con.script = f;
}

void cmdOutput(Simulator& sim, int) {
    Console& con = sim.console;
    con.closeLog();
    const char* name = restOfLine(sim);
    if (!*name) return;
    // An existing log is extended.
    std::FILE* f = std::fopen(name, "r+b");
    if (f) std::fseek(f, 0, SEEK_END);
    else f = std::fopen(name, "w+b");
    if (!f) {
        parseError(sim, "name?");
        return;
    }
    con.log = f;
}

void cmdPause(Simulator& sim, int) {
    Console& con = sim.console;
    if (!con.script || con.log) return;
    con.print("Press any key to continue, Esc to quit...");
    if (waitKey(sim) == key::Esc) con.closeScript();
    con.print("\n");
}

}  // namespace kestrel

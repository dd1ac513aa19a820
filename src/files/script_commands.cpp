// input, output and pause: the script and the output log.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/regular_files.h"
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

// The log file: an existing one is extended; a new one is created, never in place of a file that
// exists but could not be opened. A symbolic link is followed to its target.
std::FILE* openLog(const char* name) {
    std::string target = linkTarget(name);
    if (target.empty()) return nullptr;
    switch (fileKind(target)) {
        case FileKind::Regular: {
            std::FILE* f = std::fopen(target.c_str(), "r+b");
            if (f) std::fseek(f, 0, SEEK_END);
            return f;
        }
        case FileKind::Missing: {
            int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) return nullptr;
            std::FILE* f = fdopen(fd, "w+b");
            if (!f) {
                ::close(fd);
                ::unlink(target.c_str());
            }
            return f;
        }
        case FileKind::Other: break;
    }
    return nullptr;
}

}  // namespace

void cmdInput(Simulator& sim, int) {
    Console& con = sim.console;
    con.closeScript();
    const char* name = restOfLine(sim);
    if (!*name) return;
    std::FILE* f = openRegularFile(name);
    if (!f) {
        std::string reason = openFailureReason(errno);
        con.print(name);
        con.printf(" not found!%s\n", reason.c_str());
        return;
    }
    std::fseek(f, 0, SEEK_END);
    con.scriptLength = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    con.script = f;
    con.scriptName = name;
    con.scriptLines = 0;
}

void cmdOutput(Simulator& sim, int) {
    Console& con = sim.console;
    con.closeLog();
    const char* name = restOfLine(sim);
    if (!*name) return;
    std::FILE* f = openLog(name);
    if (!f) {
        parseError(sim, ("name?" + openFailureReason(errno)).c_str());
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

// name, load, create and save: the remembered file name, loading by content, and picfiles.
#include "files/load_commands.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "files/cod_reader.h"
#include "files/file_writing.h"
#include "files/hex_reader.h"
#include "files/picfile.h"
#include "platform/regular_files.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// Blanks inside the name are kept, since the text is not split into tokens. A name longer than the
// buffer is cut, still with its closing NUL.
void rememberRestOfLine(Simulator& sim) {
    std::snprintf(sim.fileName.data(), sim.fileName.size(), "%s", sim.line.text + sim.line.pos);
}

// Create and save differ only in kind. The overwrite question comes before any writing, so a
// refusal ends the command with the file untouched.
void writePicfileCommand(Simulator& sim, uint16_t kind) {
    char name[CommandLine::size];
    if (!nextToken(sim.line, name) || name[0] == '\0') {
        parseError(sim, "name?");
        return;
    }
    if (!OverwriteConfirmation{sim}.granted(name)) return;
    writePicfile(sim, name, kind);
}

}  // namespace

void loadOpenFile(Simulator& sim, std::FILE* file, const char* name) {
    // One character decides between HEX and the binary formats; the rewind gives it back to the
    // reader. An empty file ends here as a read error.
    int first = std::fgetc(file);
    if (first == EOF) {
        sim.console.printf("   read error for file %s\n", name);
        return;
    }
    std::rewind(file);
    if (first == ':') {
        HexReader(sim).load(file);
        return;
    }
    uint8_t bytes[PicfileHeader::size];
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) {
        sim.console.print("Cannot read from file\n");
        return;
    }
    // The header has been consumed by now, so readPicfile goes on at the first data block.
    PicfileHeader header = PicfileHeader::decode(bytes);
    if (hasPicfileMagic(header)) readPicfile(sim, header, file);
    else CodReader(sim).load(file, name);
}

// The file is looked for before the reset, so that a mistyped name costs no machine state.
void loadInternal(Simulator& sim) {
    const char* name = sim.fileName.data();
    if (name[0] == '\0') {
        parseError(sim, "name?");
        return;
    }
    std::FILE* file = openRegularFile(name);
    if (!file) {
        sim.console.printf("    %s not found!%s\n", name, openFailureReason(errno).c_str());
        return;
    }
    // The reset must come before the reading: a full picfile restores registers, stack and PC,
    // which a later reset would disturb.
    resetInternal(sim);
    sim.history.endBy("the load");
    sim.profile.clear();  // a reset keeps the counts, a new program not
    loadOpenFile(sim, file, name);
    std::fclose(file);
}

// Without an argument the remembered name is loaded again; with one, the name is remembered even
// if the file is then not found.
void cmdLoad(Simulator& sim, int) {
    skipBlanks(sim.line);
    if (!sim.line.atEnd()) rememberRestOfLine(sim);
    loadInternal(sim);
}

void cmdName(Simulator& sim, int) {
    skipBlanks(sim.line);
    if (sim.line.atEnd()) {
        parseError(sim, "name?");
        return;
    }
    rememberRestOfLine(sim);
}

void cmdCreate(Simulator& sim, int) { writePicfileCommand(sim, PicfileHeader::kindProgram); }

void cmdSave(Simulator& sim, int) { writePicfileCommand(sim, PicfileHeader::kindFull); }

}  // namespace kestrel

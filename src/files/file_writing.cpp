#include "files/file_writing.h"

#include <sys/stat.h>

#include "screen/line_editor.h"
#include "shell/simulator.h"

namespace kestrel {

bool OverwriteConfirmation::granted(const char* name) {
    std::FILE* existing = std::fopen(name, "rb");
    if (!existing) return true;
    std::fclose(existing);
    sim.console.print(name);
    readLine(sim, " already exists. Overwrite it (Y/N)? ", sim.line.text);
    sim.line.pos = 0;
    skipBlanks(sim.line);
    return upperAscii(sim.line.current()) == 'Y';
}

bool OutputFile::create() {
    file = std::fopen(name, "wb");
    if (!file) {
        sim.console.printf("unable to create %s\n", name);
        return false;
    }
    struct stat info;
    regular = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
    return true;
}

void OutputFile::write(const void* data, size_t length) {
    if (!file || failed) return;
    if (std::fwrite(data, 1, length, file) != length) {
        std::fclose(file);
        file = nullptr;
        discard();
    }
}

bool OutputFile::finish() {
    if (!file) return false;
    int closed = std::fclose(file);
    file = nullptr;
    if (closed != 0) discard();
    return !failed;
}

OutputFile::~OutputFile() {
    if (file) std::fclose(file);
}

void OutputFile::discard() {
    failed = true;
    if (regular) std::remove(name);
    sim.console.print("Cannot write to file\n");
}

}  // namespace kestrel

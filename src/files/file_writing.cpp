#include "files/file_writing.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/regular_files.h"
#include "screen/line_editor.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// A number of decimal digits at text, stepped over; false when there is none.
bool skipNumber(const char*& text, long& value) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    text = end;
    return errno == 0;
}

// What a save killed before its rename left beside the file, .<base>.<pid>-<n>.tmp, is removed
// once no process has that id; the temporary files of a live process are its own.
void removeStaleTemporaries(const std::string& directory, const std::string& base) {
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return;
    const std::string prefix = "." + base + ".";
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        const char* rest = name + prefix.size();
        long pid = 0, attempt = 0;
        if (!skipNumber(rest, pid) || *rest++ != '-' || !skipNumber(rest, attempt) || std::strcmp(rest, ".tmp") != 0)
            continue;
        if (pid <= 0 || pid > INT_MAX) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(dir), name, 0);
    }
    closedir(dir);
}

}  // namespace

bool OverwriteConfirmation::granted(const char* name) {
    std::FILE* existing = openRegularFile(name);
    if (!existing) return true;
    std::fclose(existing);
    // The answer overwrites the command line's text, so name must not point into it.
    sim.console.print(name);
    readLine(sim, " already exists. Overwrite it (Y/N)? ", sim.line.text);
    sim.line.pos = 0;
    skipBlanks(sim.line);
    return upperAscii(sim.line.current()) == 'Y';
}

bool OutputFile::create() {
    target = linkTarget(name);
    FileKind kind = target.empty() ? FileKind::Other : fileKind(target);
    if (kind == FileKind::Regular) {
        struct stat info {};
        if (stat(target.c_str(), &info) == 0) {
            replacing = true;
            keepMode = info.st_mode & 07777;
        }
    }
    if (kind != FileKind::Other) {
        size_t slash = target.rfind('/');
        std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        removeStaleTemporaries(directory, base);
        // The process id keeps two sessions apart; the count steps over what a crashed one left.
        for (int attempt = 0; attempt < 100 && !file; ++attempt) {
            temporary = directory + "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
            int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                break;
            }
            file = fdopen(fd, "wb");
            if (!file) {
                ::close(fd);
                ::unlink(temporary.c_str());
            }
        }
    }
    if (!file) {
        temporary.clear();
        sim.console.printf("unable to create %s\n", name);
        return false;
    }
    return true;
}

void OutputFile::write(const void* data, size_t length) {
    if (!file || failed) return;
    if (std::fwrite(data, 1, length, file) != length) fail();
}

bool OutputFile::finish() {
    if (!file || failed) return false;
    // The file reaches the disk before it takes the name, so a crash leaves the old file or the new
    // one, never a part of it.
    bool ok = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
    // The umask shaped the new file's mode, so a replaced file's permissions are put back before
    // the rename.
    if (ok && replacing) ok = fchmod(fileno(file), keepMode) == 0;
    // fclose stands first so that the file is closed even when ok is already false.
    ok = std::fclose(file) == 0 && ok;
    file = nullptr;
    if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        discard();
        failed = true;
        sim.console.print("Cannot write to file\n");
        return false;
    }
    temporary.clear();
    return true;
}

OutputFile::~OutputFile() {
    if (file) std::fclose(file);
    file = nullptr;
    discard();
}

void OutputFile::fail() {
    failed = true;
    if (file) std::fclose(file);
    file = nullptr;
    discard();
    sim.console.print("Cannot write to file\n");
}

void OutputFile::discard() {
    // After a successful finish() the name is empty, so the destructor removes nothing.
    if (!temporary.empty()) ::unlink(temporary.c_str());
    temporary.clear();
}

}  // namespace kestrel

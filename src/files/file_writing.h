// What every writer of this folder shares: the question before a file is replaced, and a file
// that is either written whole or deleted.
#pragma once

#include <cstddef>
#include <cstdio>

namespace kestrel {

struct Simulator;

// Asked before an existing file is replaced. The answer is read into the command line (from the
// keyboard or the running script); only an answer whose first non-blank character is Y or y lets
// the command go on. A file that cannot be opened for reading is not asked about.
struct OverwriteConfirmation {
    Simulator& sim;
    bool granted(const char* name);
};

// A file created empty and written whole. A short write or a failed close deletes the file and
// prints "Cannot write to file"; after that, writes do nothing.
struct OutputFile {
    OutputFile(Simulator& s, const char* n) : sim(s), name(n) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    Simulator& sim;
    const char* name;

    // Creates (truncating) the file; prints "unable to create <name>" on failure.
    bool create();
    void write(const void* data, size_t length);
    // Closes the file; false when it was deleted.
    bool finish();
    ~OutputFile();

private:
    void discard();
    std::FILE* file = nullptr;
    bool regular = false;  // only a regular file is deleted on failure, never a device
    bool failed = false;
};

}  // namespace kestrel

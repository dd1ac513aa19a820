// What every writer of this folder shares: the question before a file is replaced, and a file
// that is either written whole or left as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace kestrel {

struct Simulator;

// Asked before an existing file is replaced. The answer is read into the command line (from the
// keyboard or the running script); only an answer whose first non-blank character is Y or y lets
// the command go on. A file that cannot be opened for reading, or is no regular file, is not
// asked about.
struct OverwriteConfirmation {
    Simulator& sim;
    bool granted(const char* name);
};

// A file replaced whole or not at all. The bytes go to a temporary file beside the file that name
// stands for (a symbolic link is followed to its target), which takes the name only once every
// write, the flush to the disk and the close have succeeded. On any failure the temporary file is
// removed, an existing file keeps its bytes, and "Cannot write to file" is printed; after that,
// writes do nothing. The temporary files that a killed session left beside the same file are
// removed first.
struct OutputFile {
    OutputFile(Simulator& s, const char* n) : sim(s), name(n) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    Simulator& sim;
    const char* name;

    // Creates the temporary file; prints "unable to create <name>" when it cannot be had or when
    // name stands for something other than a regular file (a FIFO, a device, a directory).
    bool create();
    void write(const void* data, size_t length);
    // Puts the written file in place; false when it failed.
    bool finish();
    ~OutputFile();

private:
    void fail();
    void discard();
    std::FILE* file = nullptr;
    std::string target;     // the file to replace
    std::string temporary;  // where the bytes go meanwhile
    mode_t keepMode = 0;    // the permissions of the file replaced
    bool replacing = false;
    bool failed = false;
};

}  // namespace kestrel

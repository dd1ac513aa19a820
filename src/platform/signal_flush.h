// Files whose bytes must reach the disk when a signal ends the process. A writer gathers whole
// records in a buffer of its own and writes it now and then; should a terminating signal come
// in between, the handler writes the records gathered so far at the file offset they belong at,
// so the file ends after a whole record. The handler uses write() and lseek() alone, both safe in
// a signal handler, and the hand-over is lock-free atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kestrel {

struct SignalFlushFile {
    int fd = -1;
    const char* data = nullptr;           // the writer's buffer
    std::atomic<uint32_t> committed{0};  // bytes of whole records at data, not yet written
    std::atomic<int64_t> offset{0};      // the file offset data[0] belongs at

    // Writes the committed bytes at the file's position (which must be offset) and empties the
    // buffer. False when the write failed; the bytes then stay committed.
    bool flush();
};

// The handlers for the signals that end the process (SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM,
// SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF) are installed at the first registration and stay;
// each writes the registered file, then hands the signal to the action it found in place (the
// terminal's restore, or the default that ends the process). A signal ignored at start stays
// ignored. One file at a time is registered.
void registerSignalFlush(SignalFlushFile* file);
void unregisterSignalFlush(SignalFlushFile* file);

}  // namespace kestrel

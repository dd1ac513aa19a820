// Files whose bytes must reach their destination when a signal ends the process. A writer gathers
// whole records in a buffer of its own and writes it now and then; should a terminating signal
// come in between, the handler writes the records gathered so far, so the file ends after a whole
// record. A regular file is written at the offset the records belong at; a pipe or a terminal
// (standard output) where it stands. The handler uses write() and lseek() alone, both safe in a
// signal handler, and the hand-over is lock-free atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kestrel {

struct SignalFlushFile {
    static constexpr int64_t noOffset = -1;

    int fd = -1;
    const char* data = nullptr;           // the writer's buffer
    std::atomic<uint32_t> committed{0};  // bytes of whole records at data, not yet written
    // The file offset data[0] belongs at; noOffset for a file written where it stands. A signal in
    // the instant between a write and the bookkeeping after it writes those bytes once more: at
    // the same offset, which changes nothing, or, without one, a second time.
    std::atomic<int64_t> offset{0};

    SignalFlushFile() = default;
    SignalFlushFile(const SignalFlushFile&) = delete;
    SignalFlushFile& operator=(const SignalFlushFile&) = delete;
    // A registered file is unregistered when it goes away.
    ~SignalFlushFile();

    // Writes the committed bytes at the file's position (which must be offset, if it has one) and
    // empties the buffer. False, with errno set, when a write failed; the bytes then stay committed.
    bool flush();
};

// The handlers for the signals that end the process (SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM,
// SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF) are installed at the first registration and stay;
// each writes the registered files place by place (a file takes the first free one of a few, so
// one registered before all others is written first), then hands the signal to the action it
// found in place (the terminal's restore, or the default that ends the process). A signal ignored
// at start stays ignored. Registering a file twice, or more files than there are places, changes
// nothing.
void registerSignalFlush(SignalFlushFile* file);
void unregisterSignalFlush(SignalFlushFile* file);

}  // namespace kestrel

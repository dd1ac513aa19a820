#include "platform/signal_flush.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace kestrel {

namespace {

// Process-wide, as a signal handler can reach nothing else: the files registered, and the actions
// the handlers found in place. Written only while no handler can run for the signal concerned.
// The places: the batch transcript on standard output, the waveform recording, the serial output
// file and the received text on its way to standard output, with room to spare.
constexpr int places = 8;
struct FlushState {
    std::atomic<SignalFlushFile*> files[places] = {};
    bool installed = false;
    struct sigaction previous[NSIG] = {};
};
FlushState state;

constexpr int flushedSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                                  SIGPROF};

bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void onSignal(int sig) {
    int savedErrno = errno;
    for (std::atomic<SignalFlushFile*>& place : state.files) {
        SignalFlushFile* file = place.load();
        if (!file || file->fd < 0) continue;
        // Writing at the recorded offset makes a write the interrupted flush had done already
        // harmless: the same bytes land in the same place.
        uint32_t length = file->committed.load();
        int64_t offset = file->offset.load();
        if (offset == SignalFlushFile::noOffset || ::lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) >= 0)
            writeAll(file->fd, file->data, length);
    }
    // The action found in place takes the signal once this handler returns: the terminal's
    // restore, which ends the process in its turn, or the default.
    sigaction(sig, &state.previous[sig], nullptr);
    std::raise(sig);
    errno = savedErrno;
}

void installHandlers() {
    if (state.installed) return;
    state.installed = true;
    for (int sig : flushedSignals) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        state.previous[sig] = current;
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

}  // namespace

SignalFlushFile::~SignalFlushFile() { unregisterSignalFlush(this); }

bool SignalFlushFile::flush() {
    uint32_t length = committed.load();
    if (length == 0) return true;
    if (!writeAll(fd, data, length)) return false;
    // First nothing left to write, then the new offset: a signal between the two writes nothing.
    committed.store(0);
    int64_t at = offset.load();
    if (at != noOffset) offset.store(at + length);
    return true;
}

void registerSignalFlush(SignalFlushFile* file) {
    installHandlers();
    for (std::atomic<SignalFlushFile*>& place : state.files)
        if (place.load() == file) return;
    for (std::atomic<SignalFlushFile*>& place : state.files) {
        SignalFlushFile* expected = nullptr;
        if (place.compare_exchange_strong(expected, file)) return;
    }
}

void unregisterSignalFlush(SignalFlushFile* file) {
    for (std::atomic<SignalFlushFile*>& place : state.files) {
        SignalFlushFile* expected = file;
        place.compare_exchange_strong(expected, nullptr);
    }
}

}  // namespace kestrel

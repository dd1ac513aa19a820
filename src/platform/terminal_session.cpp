#include "platform/terminal_session.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>

namespace kestrel {

namespace {

// The only process-wide state of Kestrel: a signal handler can reach nothing else. It is written
// while no handler can use it (not armed) and read by the handlers once armed.
struct RestoreState {
    std::atomic<bool> armed{false};
    volatile std::sig_atomic_t popKeyFlags = 0;
    int inFd = -1;
    int outFd = -1;
    termios saved{};
    termios raw{};
    char resumeBytes[64] = {};
    size_t resumeLength = 0;
    volatile std::sig_atomic_t resumeReady = 0;  // raw and resumeBytes are set
    volatile std::sig_atomic_t wakeFd = -1;
    bool handlersInstalled = false;
    std::terminate_handler previousTerminate = nullptr;
};
RestoreState state;

// Pop the kitty keyboard flags, modifyOtherKeys off, colours reset, auto-wrap and cursor on, main screen.
constexpr char popKeyFlags[] = "\x1b[<u";
constexpr char restoreBytes[] = "\x1b[>4;0m\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// Every signal whose default action ends the process, except SIGKILL, which no handler sees. The
// real-time signals (same default) are added where the handlers are installed.
constexpr int fatalSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGSEGV, SIGBUS,  SIGFPE,  SIGABRT,
                                SIGILL,  SIGTRAP, SIGSYS,  SIGUSR1,   SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                SIGXCPU, SIGXFSZ, SIGPIPE, SIGSTKFLT, SIGPWR,  SIGIO};

void giveBack() {
    if (state.popKeyFlags) writeAll(state.outFd, popKeyFlags, sizeof popKeyFlags - 1);
    writeAll(state.outFd, restoreBytes, sizeof restoreBytes - 1);
    tcsetattr(state.inFd, TCSANOW, &state.saved);
}

void wakeForRepaint() {
    int fd = state.wakeFd;
    if (fd >= 0) {
        char w = 'W';
        [[maybe_unused]] ssize_t n = ::write(fd, &w, 1);
    }
}

void onFatalSignal(int sig) {
    int savedErrno = errno;
    restoreTerminal();
    errno = savedErrno;
    // SA_RESETHAND made the default action current: the signal ends the process once this returns.
    std::raise(sig);
}

// The terminal goes back to the shell before the process stops; SIGSTOP cannot be caught, so the
// stop is that.
void onStop(int) {
    int savedErrno = errno;
    if (state.armed.load()) giveBack();
    std::raise(SIGSTOP);
    errno = savedErrno;
}

// After any stop, also one this program did not see coming (SIGSTOP): the shell has had the
// terminal meanwhile and may have changed its settings.
void onContinue(int) {
    int savedErrno = errno;
    if (state.armed.load() && state.resumeReady) {
        tcsetattr(state.inFd, TCSANOW, &state.raw);
        writeAll(state.outFd, state.resumeBytes, state.resumeLength);
        wakeForRepaint();
    }
    errno = savedErrno;
}

void onResize(int) {
    int savedErrno = errno;
    wakeForRepaint();
    errno = savedErrno;
}

void onTerminate() {
    restoreTerminal();
    if (state.previousTerminate) state.previousTerminate();
    std::abort();
}

void atExit() { restoreTerminal(); }

void installHandlers() {
    if (state.handlersInstalled) return;
    state.handlersInstalled = true;
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    // A signal ignored when Kestrel started (nohup, SIGXFSZ) stays ignored.
    auto install = [&sa](int sig) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
        sigaction(sig, &sa, nullptr);
    };
    for (int sig : fatalSignals) install(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig);
    struct sigaction stop {};
    stop.sa_handler = onStop;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &stop, nullptr);
    struct sigaction resume {};
    resume.sa_handler = onContinue;
    sigemptyset(&resume.sa_mask);
    resume.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &resume, nullptr);
    struct sigaction resize {};
    resize.sa_handler = onResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, nullptr);
    state.previousTerminate = std::set_terminate(onTerminate);
    std::atexit(atExit);
}

}  // namespace

bool armTerminalRestore(int inFd, int outFd) {
    if (state.armed.load()) return false;
    if (tcgetattr(inFd, &state.saved) != 0) return false;
    state.inFd = inFd;
    state.outFd = outFd;
    state.popKeyFlags = 0;
    state.resumeReady = 0;
    installHandlers();
    state.armed.store(true);
    return true;
}

void setRestorePopsKeyFlags(bool pop) { state.popKeyFlags = pop ? 1 : 0; }

void setResumeState(const termios& raw, const char* bytes, size_t length) {
    if (length > sizeof state.resumeBytes - 1) length = sizeof state.resumeBytes - 1;
    state.resumeReady = 0;
    state.raw = raw;
    for (size_t i = 0; i < length; ++i) state.resumeBytes[i] = bytes[i];
    state.resumeLength = length;
    state.resumeReady = 1;
}

void setResizeWakeFd(int fd) { state.wakeFd = fd; }

void restoreTerminal() {
    // Only the first caller restores, whether a signal handler or the normal close.
    if (!state.armed.exchange(false)) return;
    giveBack();
    state.wakeFd = -1;
}

}  // namespace kestrel

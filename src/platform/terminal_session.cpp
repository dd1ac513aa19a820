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

constexpr int fatalSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

void onFatalSignal(int sig) {
    int savedErrno = errno;
    restoreTerminal();
    errno = savedErrno;
    // SA_RESETHAND made the default action current: the signal ends the process once this returns.
    std::raise(sig);
}

void onResize(int) {
    int savedErrno = errno;
    int fd = state.wakeFd;
    if (fd >= 0) {
        char w = 'W';
        [[maybe_unused]] ssize_t n = ::write(fd, &w, 1);
    }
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
    for (int sig : fatalSignals) sigaction(sig, &sa, nullptr);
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
    installHandlers();
    state.armed.store(true);
    return true;
}

void setRestorePopsKeyFlags(bool pop) { state.popKeyFlags = pop ? 1 : 0; }

void setResizeWakeFd(int fd) { state.wakeFd = fd; }

void restoreTerminal() {
    // Only the first caller restores, whether a signal handler or the normal close.
    if (!state.armed.exchange(false)) return;
    if (state.popKeyFlags) writeAll(state.outFd, popKeyFlags, sizeof popKeyFlags - 1);
    writeAll(state.outFd, restoreBytes, sizeof restoreBytes - 1);
    tcsetattr(state.inFd, TCSANOW, &state.saved);
    state.wakeFd = -1;
}

}  // namespace kestrel

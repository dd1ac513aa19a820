#include "platform/stdio_platform.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

namespace kestrel {

namespace {

// SIGINT (Ctrl-C) while a run command is in progress asks it to stop; at any other time it ends
// Kestrel as it ends any program. A signal handler reaches nothing but these.
std::atomic<EventQueue*> interruptTarget{nullptr};
std::atomic<bool> runCommandActive{false};

void onInterrupt(int sig) {
    EventQueue* target = interruptTarget.load();
    if (target && runCommandActive.load()) {
        target->requestStop();
        return;
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

StdioPlatform::StdioPlatform(bool interactive) : interactive(interactive) {
    // Registered before anything else, so a signal writes the transcript before any text gathered
    // for it elsewhere (the received serial text).
    pending.fd = STDOUT_FILENO;
    pending.data = output.data();
    pending.offset.store(SignalFlushFile::noOffset);
    registerSignalFlush(&pending);
    interruptTarget.store(&events);
    struct sigaction current {};
    // An interrupt ignored when Kestrel started (a background job) stays ignored.
    if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        struct sigaction sa {};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
    }
}

StdioPlatform::~StdioPlatform() {
    endRunCommand();
    stopTicker();
    interruptTarget.store(nullptr);
    flushOutput();
}

int StdioPlatform::readKey() {
    if (!interactive) return key::Enter;
    flushOutput();
    int c = std::fgetc(stdin);
    if (c == EOF) return key::EndOfInput;
    if (c == '\n') return key::Enter;
    // The rest of the typed line is not a key of its own.
    while (c != '\n' && c != EOF) c = std::fgetc(stdin);
    return key::Enter;
}

// The line is read to its line feed whatever its length, holding no more than the buffer, so that
// input without line ends costs no memory. A carriage return before the line feed (or the end of
// input) is not part of the line and does not count towards its length. A NUL byte, which no
// command line can hold, ends the reading at once: input that holds one (a binary file, /dev/zero)
// is not command text, and might never reach a line feed.
InputLine StdioPlatform::readInputLine(char* buf, size_t cap) {
    flushOutput();
    if (cap == 0) return InputLine::End;
    buf[0] = '\0';
    if (inputEnded) return InputLine::End;
    size_t n = 0;
    bool any = false, tooLong = false, heldReturn = false;
    auto keep = [&](char c) {
        if (n + 1 < cap) buf[n++] = c;
        else tooLong = true;
    };
    int c;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\0') {
            inputEnded = true;
            buf[n] = '\0';
            return InputLine::NulByte;
        }
        if (heldReturn) keep('\r');
        heldReturn = c == '\r';
        if (!heldReturn) keep(static_cast<char>(c));
    }
    buf[n] = '\0';
    if (!any) return InputLine::End;
    return tooLong ? InputLine::TooLong : InputLine::Line;
}

// After a failed write nothing more is written.
void StdioPlatform::mirrorText(const char* text, size_t length) {
    while (length > 0 && writeError == 0) {
        uint32_t used = pending.committed.load(std::memory_order_relaxed);
        if (used == output.size()) {
            flushOutput();
            continue;
        }
        size_t n = std::min(length, output.size() - used);
        std::memcpy(output.data() + used, text, n);
        pending.committed.store(static_cast<uint32_t>(used + n), std::memory_order_release);
        text += n;
        length -= n;
    }
}

void StdioPlatform::flushOutput() {
    if (writeError != 0 || pending.flush()) return;
    writeError = errno ? errno : EIO;
    pending.committed.store(0);
}

int StdioPlatform::outputError() {
    flushOutput();
    return writeError;
}

bool StdioPlatform::beginRunCommand(char* text, size_t cap) {
    events.clearStop();
    runCommandActive.store(true);
    flushOutput();
    {
        std::lock_guard<std::mutex> guard(tickLock);
        inRunCommand = true;
    }
    tickWake.notify_one();
    if (ticker.joinable()) return true;
    // The tick thread is made by the first run command and lives as long as the platform; between
    // run commands it waits. It takes no signal: they go to the thread that runs the commands.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        ticker = std::thread([this] { tickLoop(); });
    } catch (const std::system_error& e) {
        // No thread to be had (a process limit): the command goes on without the tick.
        if (cap) std::snprintf(text, cap, "%s", e.what());
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ticker.joinable();
}

void StdioPlatform::endRunCommand() {
    runCommandActive.store(false);
    std::lock_guard<std::mutex> guard(tickLock);
    inRunCommand = false;
}

void StdioPlatform::stopTicker() {
    {
        std::lock_guard<std::mutex> guard(tickLock);
        inRunCommand = false;
        tickerEnds = true;
    }
    tickWake.notify_one();
    if (ticker.joinable()) ticker.join();
}

void StdioPlatform::beginRun() {
    flushOutput();
    inRun.store(true);
}

void StdioPlatform::endRun() { inRun.store(false); }

// The run's tick source: during a run command, one tick event each time the tick count moves on
// during a run; between run commands it waits for the next.
void StdioPlatform::tickLoop() {
    std::unique_lock<std::mutex> guard(tickLock);
    while (!tickerEnds) {
        if (!inRunCommand) {
            tickWake.wait(guard, [this] { return inRunCommand || tickerEnds; });
            continue;
        }
        uint32_t last = tickCount();
        while (inRunCommand && !tickerEnds) {
            tickWake.wait_for(guard, std::chrono::milliseconds(5));
            uint32_t now = tickCount();
            if (now != last) {
                last = now;
                if (inRun.load()) events.push(PlatformEvent{});
            }
        }
    }
}

uint32_t StdioPlatform::tickCount() { return hostTicksNow(); }

}  // namespace kestrel

#include "platform/terminal_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <system_error>

#include "platform/terminal_session.h"

namespace kestrel {

namespace {

// 65536 / 1193182 seconds: the PC timer's tick.
constexpr long tickNanoseconds = 54925416;
// The tick count goes back to 0 at midnight.
// How long the terminal has to answer the device attributes query.
constexpr int replyWaitMs = 300;
constexpr int ctrlZ = 0x1A;
constexpr int ctrlC = 0x03;

// Alternate screen, auto-wrap off (a cell in the last column never scrolls), modifyOtherKeys on
// (Ctrl-Tab is then reported); at the start also the kitty flags query followed by the device
// attributes query.
constexpr char takeOverBytes[] = "\x1b[?1049h\x1b[?7l\x1b[>4;1m";
constexpr char queryBytes[] = "\x1b[?u\x1b[c";
// Disambiguate, report event types, alternate keys, all keys as escape codes, associated text.
constexpr char pushKeyFlags[] = "\x1b[>31u";


}  // namespace

uint64_t steadyMilliseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool TerminalPlatform::open() {
    if (opened) return true;
    if (!isatty(inFd) || !isatty(outFd)) return false;
    if (!armTerminalRestore(inFd, outFd)) return false;
    termios raw{};
    tcgetattr(inFd, &raw);
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(inFd, TCSANOW, &raw) != 0 || pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        restoreTerminal();
        return false;
    }
    setResizeWakeFd(wakePipe[1]);
    timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timerFd >= 0) {
        itimerspec period{};
        period.it_interval.tv_nsec = tickNanoseconds;
        period.it_value.tv_nsec = tickNanoseconds;
        timerfd_settime(timerFd, 0, &period, nullptr);
    }
    ticks.store(hostTicksNow());
    readSize();
    std::string takeOver(takeOverBytes, sizeof takeOverBytes - 1);
    writeOut(takeOver + queryBytes);
    detectKeyProtocol();
    router.setReportsReleases(kitty);
    if (kitty) {
        writeOut(std::string(pushKeyFlags, sizeof pushKeyFlags - 1));
        setRestorePopsKeyFlags(true);
        takeOver += pushKeyFlags;
    }
    setResumeState(raw, takeOver.data(), takeOver.size());
    renderer.invalidate();
    try {
        reader = std::thread([this] { inputLoop(); });
    } catch (const std::system_error&) {
        // No thread to be had: the terminal is given back and Kestrel reads whole lines instead.
        restoreTerminal();
        ::close(wakePipe[0]);
        ::close(wakePipe[1]);
        wakePipe[0] = wakePipe[1] = -1;
        if (timerFd >= 0) ::close(timerFd);
        timerFd = -1;
        return false;
    }
    opened = true;
    return true;
}

void TerminalPlatform::close() {
    if (!opened) return;
    opened = false;
    char q = 'Q';
    [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &q, 1);
    if (reader.joinable()) reader.join();
    restoreTerminal();
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
    if (timerFd >= 0) ::close(timerFd);
    timerFd = -1;
}

// A kitty flags reply before the device attributes reply means the protocol is there. Keys typed
// meanwhile are kept.
void TerminalPlatform::detectKeyProtocol() {
    uint64_t until = steadyMilliseconds() + replyWaitMs;
    std::vector<TerminalInput> inputs;
    bool answered = false;
    while (!answered) {
        uint64_t now = steadyMilliseconds();
        if (now >= until) break;
        pollfd pfd{inFd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(until - now)) <= 0) continue;
        uint8_t buf[256];
        ssize_t n = ::read(inFd, buf, sizeof buf);
        if (n <= 0) break;
        inputs.clear();
        decoder.feed(buf, static_cast<size_t>(n), steadyMilliseconds(), inputs);
        for (const TerminalInput& in : inputs) {
            if (in.kind == TerminalInput::Kind::KittyFlagsReply) kitty = true;
            else if (in.kind == TerminalInput::Kind::DeviceAttributesReply) answered = true;
            else if (in.action != KeyAction::Release && in.code >= 0) keys.push_back(in.code);
        }
    }
}

void TerminalPlatform::readSize() {
    winsize ws{};
    if (ioctl(outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        terminalRows = ws.ws_row;
        terminalColumns = ws.ws_col;
    }
    renderer.setTerminalSize(terminalRows, terminalColumns);
}

bool TerminalPlatform::offersMode(ScreenMode mode) const {
    switch (mode) {
        case ScreenMode::Text80x25: return terminalRows >= 25;
        case ScreenMode::Text80x50: return terminalRows >= 50 && terminalColumns >= 80;
        case ScreenMode::Text132x50: return terminalRows >= 50 && terminalColumns >= 132;
        case ScreenMode::Text80x24: return true;
    }
    return false;
}

void TerminalPlatform::writeOut(const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(outFd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void TerminalPlatform::draw(bool throttled) {
    if (!opened) return;
    uint64_t now = steadyMilliseconds();
    if (resized.exchange(false)) {
        // The terminal may have reflowed or cut what it showed: everything is sent again.
        readSize();
        renderer.invalidate();
    } else if (throttled && now - lastFrameMs < runFrameMs) {
        return;
    }
    frameBytes.clear();
    renderer.frame(cells.data(), screenRows, screenStride, cursorR, cursorC, frameBytes);
    if (!frameBytes.empty()) writeOut(frameBytes);
    lastFrameMs = now;
}

int TerminalPlatform::pollKey() {
    draw(true);
    std::lock_guard<std::mutex> guard(lock);
    return keys.empty() ? -1 : keys.front();
}

int TerminalPlatform::readKey() {
    draw(false);
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        if (!keys.empty()) {
            int k = keys.front();
            keys.pop_front();
            return k;
        }
        if (inputEnded) return key::EndOfInput;
        if (resized.load()) {
            guard.unlock();
            draw(false);
            guard.lock();
            continue;
        }
        changed.wait(guard);
    }
}

// Whole lines are never read from a terminal: the console's line editor runs on the keys.
InputLine TerminalPlatform::readInputLine(char* buf, size_t cap) {
    if (cap) buf[0] = '\0';
    return InputLine::End;
}

// A Ctrl-C typed after the command's Enter and before now belongs to the command.
bool TerminalPlatform::beginRunCommand(char*, size_t) {
    events.clearStop();
    std::lock_guard<std::mutex> guard(lock);
    inRunCommand.store(true);
    // Where the terminal reports key releases, right Shift + Esc is the stop key and Ctrl-C a key.
    if (kitty) return true;
    size_t before = keys.size();
    std::erase(keys, ctrlC);
    if (keys.size() != before) events.requestStop();
    return true;
}

void TerminalPlatform::endRunCommand() { inRunCommand.store(false); }

void TerminalPlatform::beginRun() {
    {
        std::lock_guard<std::mutex> guard(lock);
        router.setRunning(true);
        inRun.store(true, std::memory_order_release);
    }
    draw(false);
}

void TerminalPlatform::endRun() {
    std::lock_guard<std::mutex> guard(lock);
    inRun.store(false, std::memory_order_release);
    router.setRunning(false);
}

void TerminalPlatform::inputLoop() {
    pollfd fds[3] = {{inFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}, {timerFd, POLLIN, 0}};
    std::vector<TerminalInput> inputs;
    uint8_t buf[4096];
    for (;;) {
        uint64_t now = steadyMilliseconds();
        int timeout = -1;
        {
            std::lock_guard<std::mutex> guard(lock);
            uint64_t due = decoder.deadline();
            uint64_t release = router.deadline();
            if (release && (!due || release < due)) due = release;
            if (due) timeout = due > now ? static_cast<int>(due - now) : 0;
        }
        int ready = poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR) return;
        now = steadyMilliseconds();
        inputs.clear();
        bool wake = false;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            char c[16];
            ssize_t n;
            while ((n = ::read(wakePipe[0], c, sizeof c)) > 0) {
                for (ssize_t i = 0; i < n; ++i) {
                    if (c[i] == 'Q') return;
                    if (c[i] == 'W') resized.store(true);
                }
                wake = true;
            }
        }
        if (ready > 0 && (fds[2].revents & POLLIN)) {
            uint64_t expirations = 0;
            if (::read(timerFd, &expirations, sizeof expirations) == sizeof expirations && expirations > 0) {
                ticks.store(static_cast<uint32_t>((ticks.load() + expirations) % ticksPerDay), std::memory_order_release);
                if (inRun.load(std::memory_order_acquire))
                    for (uint64_t i = 0; i < expirations && i < 16; ++i) events.push(PlatformEvent{});
                wake = true;
            }
        }
        bool ended = false;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = ::read(inFd, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> guard(lock);
                decoder.feed(buf, static_cast<size_t>(n), now, inputs);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ended = true;
                fds[0].fd = -1;
            }
        }
        bool suspend = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            decoder.expire(now, inputs);
            for (const TerminalInput& in : inputs) {
                // Between runs Ctrl-Z suspends Kestrel as it does any program of the shell; during a
                // run it is a key like the others.
                bool press = in.kind == TerminalInput::Kind::Key && in.action == KeyAction::Press;
                if (!router.running() && press && in.code == ctrlZ) {
                    suspend = true;
                    continue;
                }
                // Between the runs of a run command Ctrl-C stops the command, as it stops a run.
                if (!router.running() && press && in.code == ctrlC && inRunCommand.load() && !kitty) {
                    events.requestStop();
                    continue;
                }
                if (router.route(in, now, keys, events)) wake = true;
            }
            router.expire(now, events);
            if (ended) inputEnded = true;
            if (wake || ended) changed.notify_all();
        }
        if (suspend) std::raise(SIGTSTP);
    }
}

}  // namespace kestrel

#include "platform/stdio_platform.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <thread>

namespace kestrel {

namespace {
// Ctrl-C during a run asks the run to stop. The handler may only touch lock-free state, so it sets
// a flag that the tick thread turns into a key event.
volatile std::sig_atomic_t interruptSeen = 0;
void onInterrupt(int) { interruptSeen = 1; }
}  // namespace

StdioPlatform::StdioPlatform(bool interactive) : interactive(interactive) {}

StdioPlatform::~StdioPlatform() { std::fflush(stdout); }

int StdioPlatform::readKey() {
    if (!interactive) return key::Enter;
    int c = std::fgetc(stdin);
    if (c == EOF) return key::EndOfInput;
    if (c == '\n') return key::Enter;
    // The rest of the typed line is not a key of its own.
    while (c != '\n' && c != EOF) c = std::fgetc(stdin);
    return key::Enter;
}

bool StdioPlatform::readInputLine(char* buf, size_t cap) {
    std::fflush(stdout);
    size_t n = 0;
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (n + 1 < cap) buf[n++] = static_cast<char>(c);
    }
    if (n > 0 && buf[n - 1] == '\r') --n;
    if (cap) buf[n] = '\0';
    return any;
}

void StdioPlatform::mirrorText(const char* text, size_t length) { std::fwrite(text, 1, length, stdout); }

void StdioPlatform::beginRun() {
    std::fflush(stdout);
    interruptSeen = 0;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    running = true;
    ticker = std::thread([this] { tickLoop(); });
}

void StdioPlatform::endRun() {
    running = false;
    if (ticker.joinable()) ticker.join();
    std::signal(SIGINT, SIG_DFL);
}

// The run's tick source: one tick event each time the tick count moves on, and Ctrl-C turned into
// the stop request (right Shift + Esc).
void StdioPlatform::tickLoop() {
    uint32_t last = tickCount();
    while (running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (interruptSeen) {
            interruptSeen = 0;
            PlatformEvent press;
            press.kind = PlatformEvent::Kind::Key;
            press.scanCode = 0x01;
            press.character = 27;
            press.shiftState = shift::Right;
            events.push(press);
        }
        uint32_t now = tickCount();
        if (now != last) {
            last = now;
            events.push(PlatformEvent{});
        }
    }
}

uint32_t StdioPlatform::tickCount() { return hostTicksNow(); }

uint32_t StdioPlatform::waitTickEdge() {
    uint32_t start = tickCount();
    uint32_t now;
    while ((now = tickCount()) == start) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return now;
}

}  // namespace kestrel

/*
 * Plays scripted input back to the console and answers for a clock and screen modes that the test
 * sets. Keys and lines wait in separate queues, so the order between a queued key and a queued
 * line is not kept. Reading takes from the front, and an empty queue answers at once instead of
 * waiting.
 */
#include "platform/headless_platform.h"

#include <cstring>

namespace kestrel {

void HeadlessPlatform::queueKeyEvent(uint8_t scanCode, uint8_t character, uint8_t shiftState, bool release) {
    PlatformEvent event;
    event.kind = PlatformEvent::Kind::Key;
    // Bit 7 marks a release: scan code 0x1E goes in as 0x9E.
    event.scanCode = static_cast<uint8_t>(release ? (scanCode | 0x80) : scanCode);
    event.character = character;
    event.shiftState = shiftState;
    events.push(event);
}

void HeadlessPlatform::advanceTicks(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        ++virtualTicks;
        virtualMicros += tickMicroseconds;
        events.push(PlatformEvent{});
    }
}

void HeadlessPlatform::allowMode(ScreenMode mode, bool allowed) {
    // Text80x24 has no switch here: offersMode grants it whatever was set.
    if (mode == ScreenMode::Text80x50) allow80x50 = allowed;
    if (mode == ScreenMode::Text132x50) allow132x50 = allowed;
    if (mode == ScreenMode::Text80x25) allow80x25 = allowed;
}

bool HeadlessPlatform::offersMode(ScreenMode mode) const {
    switch (mode) {
        case ScreenMode::Text80x25: return allow80x25;
        case ScreenMode::Text80x50: return allow80x50;
        case ScreenMode::Text132x50: return allow132x50;
        case ScreenMode::Text80x24: return true;
    }
    return false;
}

std::string HeadlessPlatform::rowText(int row) const {
    std::string s;
    for (int c = 0; c < stride(); ++c) s.push_back(static_cast<char>(cellAt(row, c).ch));
    return s;
}

// Only peeks: the key stays queued until readKey takes it.
int HeadlessPlatform::pollKey() { return keys.empty() ? -1 : keys.front(); }

int HeadlessPlatform::readKey() {
    if (keys.empty()) return keyWhenEmpty;
    int k = keys.front();
    keys.pop_front();
    return k;
}

InputLine HeadlessPlatform::readInputLine(char* buf, size_t cap) {
    if (cap) buf[0] = '\0';
    // With cap 0 not even the terminator fits, so the line stays queued.
    if (lines.empty() || cap == 0) return InputLine::End;
    std::string line = std::move(lines.front());
    lines.pop_front();
    size_t nul = line.find('\0');
    if (nul != std::string::npos) {
        // As batch mode: nothing is read after a NUL byte.
        line.resize(nul);
        lines.clear();
    }
    // One byte is kept for the terminator: with cap 4, "abcdef" gives "abc" and TooLong, and "def"
    // is lost, as the line has left the queue.
    size_t n = std::min(line.size(), cap - 1);
    std::memcpy(buf, line.data(), n);
    buf[n] = '\0';
    // Tested before the length, so a cut line that held a NUL byte still reports NulByte.
    if (nul != std::string::npos) return InputLine::NulByte;
    return line.size() > cap - 1 ? InputLine::TooLong : InputLine::Line;
}

}  // namespace kestrel

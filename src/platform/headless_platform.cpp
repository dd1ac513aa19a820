#include "platform/headless_platform.h"

#include <cstring>

namespace kestrel {

void HeadlessPlatform::queueKeyEvent(uint8_t scanCode, uint8_t character, uint8_t shiftState, bool release) {
    PlatformEvent event;
    event.kind = PlatformEvent::Kind::Key;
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
    if (mode == ScreenMode::Text80x50) allow80x50 = allowed;
    if (mode == ScreenMode::Text132x50) allow132x50 = allowed;
}

bool HeadlessPlatform::offersMode(ScreenMode mode) const {
    switch (mode) {
        case ScreenMode::Text80x25: return true;
        case ScreenMode::Text80x50: return allow80x50;
        case ScreenMode::Text132x50: return allow132x50;
    }
    return false;
}

std::string HeadlessPlatform::rowText(int row) const {
    std::string s;
    for (int c = 0; c < stride(); ++c) s.push_back(static_cast<char>(cellAt(row, c).ch));
    return s;
}

int HeadlessPlatform::pollKey() { return keys.empty() ? -1 : keys.front(); }

int HeadlessPlatform::readKey() {
    if (keys.empty()) return keyWhenEmpty;
    int k = keys.front();
    keys.pop_front();
    return k;
}

bool HeadlessPlatform::readInputLine(char* buf, size_t cap) {
    if (lines.empty() || cap == 0) return false;
    const std::string& line = lines.front();
    size_t n = std::min(line.size(), cap - 1);
    std::memcpy(buf, line.data(), n);
    buf[n] = '\0';
    lines.pop_front();
    return true;
}

}  // namespace kestrel

#include "platform/terminal_key_router.h"

namespace kestrel {

namespace {

constexpr uint8_t releaseBit = 0x80;

void pushKey(EventQueue& events, uint8_t scanCode, uint8_t character, uint8_t shiftState) {
    PlatformEvent event;
    event.kind = PlatformEvent::Kind::Key;
    event.scanCode = scanCode;
    event.character = character;
    event.shiftState = shiftState;
    events.push(event);
}

}  // namespace

void KeyRouter::setRunning(bool on) {
    inRun = on;
    releases.clear();
}

uint8_t KeyRouter::shiftStateOf(uint8_t mods) const {
    uint8_t s = 0;
    if (rightShiftHeld) s |= shift::Right;
    if (leftShiftHeld) s |= shift::Left;
    // Without the Shift keys' own events, which Shift is held cannot be told: the left one.
    if ((mods & termmod::Shift) && !(s & (shift::Left | shift::Right))) s |= shift::Left;
    if (mods & termmod::Ctrl) s |= shift::Ctrl;
    if (mods & termmod::Alt) s |= shift::Alt;
    return s;
}

bool KeyRouter::route(const TerminalInput& in, uint64_t nowMs, std::deque<int>& keys, EventQueue& events) {
    if (in.kind != TerminalInput::Kind::Key) return false;
    if (in.kittyKey == kittykey::RightShift) {
        rightShiftHeld = in.action != KeyAction::Release;
    } else if (in.kittyKey == kittykey::LeftShift) {
        leftShiftHeld = in.action != KeyAction::Release;
    } else if (reportsReleases && !(in.mods & termmod::Shift)) {
        // A Shift release that never came (the window lost the focus) ends with the next key.
        leftShiftHeld = rightShiftHeld = false;
    }
    if (!inRun) {
        if (in.action == KeyAction::Release || in.code < 0) return false;
        keys.push_back(in.code);
        return true;
    }
    uint8_t shiftState = shiftStateOf(in.mods);
    if (reportsReleases) {
        if (in.scanCode == 0 && in.character == 0) return false;
        if (in.action == KeyAction::Press && in.character == 27 && (shiftState & shift::Right)) {
            // The stop request, kept until taken: it ends the command even when the run it meant
            // has just ended.
            events.requestStop();
            return false;
        }
        if (in.action == KeyAction::Release) pushKey(events, in.scanCode | releaseBit, 0, shiftState);
        else pushKey(events, in.scanCode, in.character, shiftState);
        return false;
    }
    if (in.character == 3) {
        // Ctrl-C stands for right Shift + Esc.
        events.requestStop();
        return false;
    }
    if (in.character == 0) {
        if (in.scanCode == 0) return false;
        releases.press(in.scanCode, nowMs);
        pushKey(events, in.scanCode, 0, shiftState);
        return false;
    }
    pushKey(events, in.scanCode, in.character, shiftState);
    pushKey(events, in.scanCode | releaseBit, 0, shiftState);
    return false;
}

void KeyRouter::expire(uint64_t nowMs, EventQueue& events) {
    uint8_t due[ReleaseTimer::capacity];
    int n = releases.expire(nowMs, due, ReleaseTimer::capacity);
    for (int i = 0; i < n; ++i) pushKey(events, due[i] | releaseBit, 0, 0);
}

}  // namespace kestrel

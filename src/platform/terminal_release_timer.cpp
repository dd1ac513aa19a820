/*
 * Held keys sit unsorted at the front of a fixed array. A press adds an entry or moves its release
 * time, expire takes out the entries that are due, and deadline scans for the earliest time left.
 */
#include "platform/terminal_release_timer.h"

namespace kestrel {

bool ReleaseTimer::press(uint8_t scanCode, uint64_t nowMs) {
    for (int i = 0; i < count; ++i) {
        if (keys[i].scanCode == scanCode) {
            // The time counts from this press and may move earlier: pressed at 0 a key is due at
            // 700, but a repeat at 500 makes it 620.
            keys[i].releaseAt = nowMs + repeatHoldMs;
            return true;
        }
    }
    if (count == capacity) return false;
    keys[count++] = Held{scanCode, nowMs + firstHoldMs};
    return false;
}

int ReleaseTimer::expire(uint64_t nowMs, uint8_t* out, int max) {
    int n = 0;
    while (n < max) {
        int due = -1;
        for (int i = 0; i < count; ++i)
            if (keys[i].releaseAt <= nowMs && (due < 0 || keys[i].releaseAt < keys[due].releaseAt)) due = i;
        if (due < 0) break;
        out[n++] = keys[due].scanCode;
        // Closing the gap keeps the order of pressing, so of equal times the key pressed first
        // goes out first.
        for (int i = due; i + 1 < count; ++i) keys[i] = keys[i + 1];
        --count;
    }
    return n;
}

uint64_t ReleaseTimer::deadline() const {
    uint64_t earliest = 0;
    for (int i = 0; i < count; ++i)
        if (earliest == 0 || keys[i].releaseAt < earliest) earliest = keys[i].releaseAt;
    return earliest;
}

bool ReleaseTimer::held(uint8_t scanCode) const {
    for (int i = 0; i < count; ++i)
        if (keys[i].scanCode == scanCode) return true;
    return false;
}

}  // namespace kestrel

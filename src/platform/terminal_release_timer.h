// Releases for terminals that report only presses. A key held down repeats: its presses come again
// and again and stop when it is let go. So a key counts as held for a while after its first press
// (longer than the usual auto-repeat delay of 660 ms) and after each repeat (longer than the
// repeat interval), and its release is due when that time runs out with no further press.
#pragma once

#include <array>
#include <cstdint>

namespace kestrel {

class ReleaseTimer {
public:
    static constexpr uint64_t firstHoldMs = 700;
    static constexpr uint64_t repeatHoldMs = 120;
    static constexpr int capacity = 32;

    // A press of the key with this scan code at nowMs. Returns true when the key was still held,
    // that is, the press is an auto-repeat.
    bool press(uint8_t scanCode, uint64_t nowMs);
    // Writes the scan codes whose release is due at nowMs to out (up to max, earliest first) and
    // returns how many; those keys are no longer held.
    int expire(uint64_t nowMs, uint8_t* out, int max);
    // The earliest time a release is due; 0 when no key is held.
    uint64_t deadline() const;
    bool held(uint8_t scanCode) const;
    void clear() { count = 0; }

private:
    struct Held {
        uint8_t scanCode;
        uint64_t releaseAt;
    };
    std::array<Held, capacity> keys{};
    int count = 0;
};

}  // namespace kestrel

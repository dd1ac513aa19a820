// Where decoded keys go: between runs their key codes wait for the line editor; during a run each
// becomes key events (scan code, character, shift state) for the run engine's keyboard handler.
// With the kitty keyboard protocol the terminal's own presses, repeats and releases are passed on,
// and the Shift keys are tracked so that right Shift + Esc can stop a run. Elsewhere Ctrl-C is the
// stop request, a typed character is a press and a release at once, and an extended key is held
// until its auto-repeat stops.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/terminal_key_decoder.h"
#include "platform/terminal_release_timer.h"
#include "shell/platform.h"

namespace kestrel {

class KeyRouter {
public:
    explicit KeyRouter(bool reportsReleases = false) : reportsReleases(reportsReleases) {}

    void setReportsReleases(bool on) { reportsReleases = on; }
    bool running() const { return inRun; }
    // Starts or ends a run; keys still held by the release timer are forgotten.
    void setRunning(bool on);
    // Routes one decoded input: to keys between runs, to events during a run. Returns true when
    // a key code was added to keys.
    bool route(const TerminalInput& in, uint64_t nowMs, std::deque<int>& keys, EventQueue& events);
    // Pushes the releases that are due at nowMs.
    void expire(uint64_t nowMs, EventQueue& events);
    // When the next release is due; 0 when none.
    uint64_t deadline() const { return releases.deadline(); }

private:
    uint8_t shiftStateOf(uint8_t mods) const;

    bool reportsReleases;
    bool inRun = false;
    bool leftShiftHeld = false;
    bool rightShiftHeld = false;
    ReleaseTimer releases;
};

}  // namespace kestrel

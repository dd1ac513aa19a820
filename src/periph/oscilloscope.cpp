// The oscilloscope's sampler: takes the samples and marks the trace changed; scope_trace draws it.
#include "periph/oscilloscope.h"

#include "cpu/device_pins.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint8_t inputColour = 0x02, outputColour = 0x04;

// The TRIS bit of a channel's pin (MCLR, port A bit 7, has none: it reads 0 here).
bool pinIsInput(const Cpu& cpu, const PinRef& p) { return !chipDrivesPin(cpu, p); }

// The level the change test follows: the input bit of an input, the latch bit of an output.
bool watchedLevel(const Cpu& cpu, const PinRef& p) { return pinSeenHigh(cpu, p); }

Cell sampleCell(const Cpu& cpu, const PinRef& p) {
    bool input = pinIsInput(cpu, p) || (p.port == 0 && p.bit == 7);
    bool high = (input ? portInputBits(cpu, p.port) : portLatch(cpu, p.port)) & pinMask(p);
    return Cell{static_cast<uint8_t>(high ? '-' : '_'), input ? inputColour : outputColour};
}

void takeSample(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    for (int c = 0; c < s.channels; ++c) s.history[c][s.head] = sampleCell(sim.cpu, s.pin[c]);
    // The ring's indexes wrap by a compare, not a division.
    s.head = static_cast<uint16_t>(s.head + 1 == s.width ? 0 : s.head + 1);
    if (s.head == s.tail) s.tail = static_cast<uint16_t>(s.tail + 1 == s.width ? 0 : s.tail + 1);
    s.dirty = true;  // the trace shows it on the next tick of a run, or at once between runs
}

}  // namespace

void updateScopeMasks(Simulator& sim) {
    const Oscilloscope& s = sim.scope;
    if (!s.on || s.onChange) sim.timers.clear(timer::Oscilloscope);
    sim.setCycleService(cycleService::Oscilloscope, s.on && !s.onChange);
    if (s.on && s.onChange) {
        std::array<uint8_t, 2> pins{};
        for (int c = 0; c < s.channels; ++c) pins[s.pin[c].port & 1] |= pinMask(s.pin[c]);
        sim.watchPins(pinWatch::ScopeChange, pins);
    }
    sim.setPinWatcher(pinWatch::ScopeChange, s.on && s.onChange);
}

void scopeCycle(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    const uint64_t due = sim.timers.due[timer::Oscilloscope];
    if (sim.run.runCycles != due || s.channels == 0) return;
    takeSample(sim);
    sim.timers.set(timer::Oscilloscope, due + s.interval);
}

void scopePinChange(Simulator& sim, PinChangeCause) {
    Oscilloscope& s = sim.scope;
    bool changed = false;
    for (int c = 0; c < s.channels; ++c) {
        uint8_t dir = pinIsInput(sim.cpu, s.pin[c]);
        uint8_t level = watchedLevel(sim.cpu, s.pin[c]);
        if (dir != s.lastDir[c] || level != s.lastLevel[c]) changed = true;
        s.lastDir[c] = dir;
        s.lastLevel[c] = level;
    }
    if (changed) takeSample(sim);
}

void scopeTakePinState(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    for (int c = 0; c < s.channels; ++c) {
        s.lastDir[c] = pinIsInput(sim.cpu, s.pin[c]);
        s.lastLevel[c] = watchedLevel(sim.cpu, s.pin[c]);
    }
}

void scopeResetStarts(Simulator& sim) {
    sim.scope.channelsInReset = sim.scope.channels;
    sim.scope.channels = 0;
}

void scopePinsReset(Simulator& sim) {
    sim.scope.channels = sim.scope.channelsInReset;
    if (sim.scope.on) scopeTakePinState(sim);
}

void scopeRestart(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    s.head = s.tail = 0;
    s.countdown = s.interval;
    s.dirty = false;
}

void scopeRunStarts(Simulator& sim) {
    const Oscilloscope& s = sim.scope;
    // Between runs the countdown holds the cycles to the next sample; in a run its timer does.
    if (s.on && !s.onChange && s.countdown != 0)
        sim.timers.set(timer::Oscilloscope, sim.run.runCycles + s.countdown);
    else
        sim.timers.clear(timer::Oscilloscope);
    sim.scope.running = true;
}

void scopeRunEnds(Simulator& sim) {
    const uint64_t due = sim.timers.due[timer::Oscilloscope];
    if (due != TimerQueue::never) {
        sim.scope.countdown = static_cast<uint32_t>(due - sim.run.runCycles);
        sim.timers.clear(timer::Oscilloscope);
    }
    sim.scope.running = false;
}


}  // namespace kestrel

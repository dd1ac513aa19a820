// The oscilloscope's sampler: takes the samples and marks the trace changed; scope_trace draws it.
#include "periph/oscilloscope.h"

#include "cpu/device_pins.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint8_t inputColour = 0x02, outputColour = 0x04;
constexpr uint64_t never = ~uint64_t{0};

// The sampler's copy of the ports (Oscilloscope.latch, inputs, tris), from the chip as it is now.
void takePorts(Oscilloscope& s, const Cpu& cpu) {
    for (uint8_t port = 0; port < 2; ++port) {
        s.latch[port] = portLatch(cpu, port);
        s.inputs[port] = portInputBits(cpu, port);
        s.tris[port] = portInputPins(cpu, port);
    }
}

// The TRIS bit of a channel's pin (MCLR, port A bit 7, has none: it reads 0 here).
bool pinIsInput(const Oscilloscope& s, const PinRef& p) { return s.tris[p.port & 1] & pinMask(p); }

// The level the change test follows: the input bit of an input, the latch bit of an output.
bool watchedLevel(const Oscilloscope& s, const PinRef& p) {
    const uint8_t port = p.port & 1;
    return ((s.latch[port] & ~s.tris[port]) | (s.inputs[port] & s.tris[port])) & pinMask(p);
}

Cell sampleCell(const Oscilloscope& s, const PinRef& p) {
    bool input = pinIsInput(s, p) || (p.port == 0 && p.bit == 7);
    bool high = (input ? s.inputs[p.port & 1] : s.latch[p.port & 1]) & pinMask(p);
    return Cell{static_cast<uint8_t>(high ? '-' : '_'), input ? inputColour : outputColour};
}

void takeSample(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    for (int c = 0; c < s.channels; ++c) s.history[c][s.head] = sampleCell(s, s.pin[c]);
    // The ring's indexes wrap by a compare, not a division.
    s.head = static_cast<uint16_t>(s.head + 1 == s.width ? 0 : s.head + 1);
    if (s.head == s.tail) s.tail = static_cast<uint16_t>(s.tail + 1 == s.width ? 0 : s.tail + 1);
    s.dirty = true;  // the trace shows it on the next tick of a run, or at once between runs
}

// n samples of the pins as they are. Beyond a ring's worth they are alike: the ring moves on by
// the rest and the last ring's worth is taken.
void takeSamples(Simulator& sim, uint64_t n) {
    Oscilloscope& s = sim.scope;
    if (n > s.width) {
        s.head = static_cast<uint16_t>((s.head + (n - s.width) % s.width) % s.width);
        n = s.width;
    }
    for (; n != 0; --n) takeSample(sim);
}

// The periodic samples due up to the run's cycle upTo, of the pins as the sampler sees them.
void takeDueSamples(Simulator& sim, uint64_t upTo) {
    Oscilloscope& s = sim.scope;
    if (s.nextDue > upTo || s.channels == 0) return;
    const uint64_t n = (upTo - s.nextDue) / s.interval + 1;
    takeSamples(sim, n);
    s.nextDue += n * s.interval;
}

// On change: a sample when a channel's direction or level is not what it was.
void sampleOnChange(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    bool changed = false;
    for (int c = 0; c < s.channels; ++c) {
        uint8_t dir = pinIsInput(s, s.pin[c]);
        uint8_t level = watchedLevel(s, s.pin[c]);
        if (dir != s.lastDir[c] || level != s.lastLevel[c]) changed = true;
        s.lastDir[c] = dir;
        s.lastLevel[c] = level;
    }
    if (changed) takeSample(sim);
}

}  // namespace

void updateScopeMasks(Simulator& sim) {
    const Oscilloscope& s = sim.scope;
    sim.timers.clear(timer::Oscilloscope);
    sim.setCycleService(cycleService::Oscilloscope, s.on && !s.onChange);
    if (s.on) {
        std::array<uint8_t, 2> pins{};
        for (int c = 0; c < s.channels; ++c) pins[s.pin[c].port & 1] |= pinMask(s.pin[c]);
        sim.logPins(pinWatch::ScopeChange);  // it only records: during runs from the pin log
        sim.watchPins(pinWatch::ScopeChange, pins);
    }
    sim.setPinWatcher(pinWatch::ScopeChange, s.on);
}

void scopeCycle(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    if (!s.timed || sim.run.runCycles != s.nextDue || s.channels == 0) return;
    takePorts(s, sim.cpu);
    takeSample(sim);
    s.nextDue += s.interval;
    sim.timers.set(timer::Oscilloscope, s.nextDue);
}

void scopePinChange(Simulator& sim, PinChangeCause) {
    Oscilloscope& s = sim.scope;
    takePorts(s, sim.cpu);
    if (s.onChange) sampleOnChange(sim);
}

void scopeTakePinLog(Simulator& sim, std::span<const PinLogEntry> entries, uint64_t upTo) {
    Oscilloscope& s = sim.scope;
    for (const PinLogEntry& e : entries) {
        // A sample due in a cycle of the write's instruction sees the write.
        if (!s.onChange) takeDueSamples(sim, e.cycle);
        s.latch = e.latch;
        s.inputs = e.inputs;
        if (s.onChange) sampleOnChange(sim);
    }
    if (s.onChange) return;
    const uint64_t before = s.nextDue;
    takeDueSamples(sim, upTo);
    // Where the traced pins change far more often than samples fall, a sample in its own cycle
    // costs less than the entries: for the rest of the run the sampler takes its samples from the
    // pins in the cycles its timer names, and watches nothing.
    const uint64_t samples = s.interval == 0 ? 0 : (s.nextDue - before) / s.interval;
    if (entries.size() >= 64 && entries.size() > 2 * (samples + 1) && s.running && !sim.inCycleServices) {
        s.timed = true;
        sim.timers.set(timer::Oscilloscope, s.nextDue);
        sim.setCycleService(cycleService::Oscilloscope, true);
        sim.setPinWatcher(pinWatch::ScopeChange, false);
    }
}

void scopeTakePinState(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    takePorts(s, sim.cpu);
    for (int c = 0; c < s.channels; ++c) {
        s.lastDir[c] = pinIsInput(s, s.pin[c]);
        s.lastLevel[c] = watchedLevel(s, s.pin[c]);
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
    Oscilloscope& s = sim.scope;
    // Between runs the countdown holds the cycles to the next sample; in a run nextDue does.
    s.nextDue = s.on && !s.onChange && s.countdown != 0 ? sim.run.runCycles + s.countdown : never;
    takePorts(s, sim.cpu);
    s.running = true;
}

void scopeRunEnds(Simulator& sim) {
    Oscilloscope& s = sim.scope;
    if (s.nextDue != never) s.countdown = static_cast<uint32_t>(s.nextDue - sim.run.runCycles);
    s.nextDue = never;
    s.running = false;
    if (s.timed) {
        s.timed = false;
        updateScopeMasks(sim);
    }
}


}  // namespace kestrel

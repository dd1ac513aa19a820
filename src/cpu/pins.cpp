// Pin levels and pin events, and the port and TRIS register behaviours.
#include <array>

#include "cpu/cycle_steps.h"
#include "cpu/machine.h"
#include "cpu/pin_wave.h"

namespace kestrel {

namespace {

constexpr uint16_t lowThreshold = 0x3333, highThreshold = 0xCCCC;

// The input bits after the hysteresis rule for one pin (its bit in mask) at level.
uint8_t hysteresis(uint8_t inputs, uint8_t mask, uint16_t level) {
    if ((inputs & mask) && level < lowThreshold) return static_cast<uint8_t>(inputs & ~mask);
    if (!(inputs & mask) && level > highThreshold) return static_cast<uint8_t>(inputs | mask);
    return inputs;
}

constexpr uint8_t portPins[2] = {0x1F, 0xFF};
// The pins whose input bits clock TMR0 (RA4) and set INTF (RB0): their changes take more than a copy.
constexpr uint8_t edgePins[2] = {0x10, 0x01};

// The port watch masks from the watchers' pins and, with the chip model on, the pins its settling
// takes more than a copy for at a port write (outputs on RA4, RB0 or a bus line) and the outputs
// whose input bits simply take their latch bits (nothing outside drives them, no bus is on them, no
// edge is taken from them). A pin new to the masks is stale: the watchers see it as it is now.
void updatePortWatchMasks(Machine& m) {
    const Cpu& cpu = m.cpu;
    for (uint8_t port = 0; port < 2; ++port) {
        PortWatch& w = m.cpu.portWatch[port];
        const uint8_t outputs = static_cast<uint8_t>(~cpu.regs[reg::TRISA + port]);
        const uint8_t settled = static_cast<uint8_t>((m.busLines[port] | edgePins[port]) & outputs);
        const uint8_t staged = static_cast<uint8_t>(m.watchedPortPins[port] | (cpu.chipModel ? settled : 0));
        const uint8_t pins = static_cast<uint8_t>(staged | m.loggedPortPins[port]);
        w.stale |= static_cast<uint8_t>(pins & ~w.pins);
        w.pins = pins;
        w.logPins = m.pinLogOn ? static_cast<uint8_t>(pins & ~staged) : 0;
        w.stagePins = static_cast<uint8_t>(pins & ~w.logPins);
        w.directions = cpu.chipModel || m.busLines[port] != 0 ? 0xFF : pins;
        w.follow = cpu.chipModel ? static_cast<uint8_t>(cpu.chipHeld[port] & outputs & ~m.busLines[port] &
                                                        ~edgePins[port])
                                 : 0;
    }
}

// The pins of port whose input bits are held, and in values the bits they are held at. With the
// chip model on, an output's input buffer sees the latch that drives the pin and a pulled-up input
// reads 1, unless something outside drives the pin (it is left to its driver). An input on a bus
// line (with the chip model on, any pin on one) sees the line.
[[gnu::always_inline]] inline uint8_t heldPins(const Machine& m, uint8_t port, uint8_t& values) {
    const Cpu& cpu = m.cpu;
    const uint8_t bus = m.busLines[port];
    const uint8_t tris = cpu.regs[reg::TRISA + port];
    values = 0;
    uint8_t held = 0;
    if (cpu.chipModel) {
        uint8_t outputs = static_cast<uint8_t>(~tris & portPins[port] & ~cpu.pinDriven[port] & ~bus);
        uint8_t pullUps = port == 1 ? static_cast<uint8_t>(pullUpPins(cpu) & ~bus) : 0;
        values = static_cast<uint8_t>((cpu.regs[reg::PORTA + port] & outputs) | pullUps);
        held = static_cast<uint8_t>(outputs | pullUps);
    }
    if (bus != 0) {
        uint8_t shown = cpu.chipModel ? bus : static_cast<uint8_t>(bus & tris);
        values = static_cast<uint8_t>((values & ~shown) | (busLevels(m, port, m.busPulledLow[port]) & shown));
        held |= shown;
    }
    return held;
}

// Port's input bits after the held pins take their bits and the pins let go of theirs from their
// levels, with chipHeld taken to the pins now held.
uint8_t settledInputs(Machine& m, uint8_t port) {
    Cpu& cpu = m.cpu;
    uint8_t inputs = cpu.pinInputs[port];
    if (!cpu.chipModel && (m.busLines[port] | cpu.chipHeld[port]) == 0) return inputs;
    uint8_t values = 0;
    const uint8_t held = heldPins(m, port, values);
    // A pin let go of shows its level again, through the hysteresis its buffer has.
    for (unsigned released = cpu.chipHeld[port] & ~held & 0xFFu; released != 0; released &= released - 1) {
        int pin = __builtin_ctz(released);
        inputs = hysteresis(inputs, static_cast<uint8_t>(bitTable[pin]), cpu.pinLevel[port][pin]);
    }
    cpu.chipHeld[port] = held;
    return static_cast<uint8_t>((inputs & ~held) | (values & held));
}

// The action on the level, then the input bit by hysteresis; a pin that is held keeps the bit it
// is held at (its buffer still remembers the new level's side).
void pinCommon(Machine& m, uint8_t port, uint8_t pin, PinAction action) {
    Cpu& cpu = m.cpu;
    uint16_t& level = cpu.pinLevel[port][pin];
    level = pinActionLevel(level, action);
    cpu.edgeAnswer.published = 0;  // the levels a falling edge gives back may have changed
    uint8_t mask = static_cast<uint8_t>(bitTable[pin]);
    cpu.pinInputs[port] = hysteresis(cpu.pinInputs[port], mask, level);
    if (cpu.chipModel || m.busLines[port] != 0) {
        uint8_t values = 0;
        uint8_t held = static_cast<uint8_t>(heldPins(m, port, values) & mask);
        if (held) cpu.pinInputs[port] = static_cast<uint8_t>((cpu.pinInputs[port] & ~mask) | (values & mask));
        cpu.chipHeld[port] = static_cast<uint8_t>((cpu.chipHeld[port] & ~mask) | held);
        updatePortWatchMasks(m);
    }
}

// INTF on the edge INTEDG chooses, from the RB0 input bit before and now.
void rb0Edge(Cpu& cpu) {
    bool before = cpu.rb0Previous & 1, now = cpu.pinInputs[1] & 1;
    bool rising = cpu.regs[reg::OPTION] & option::INTEDG;
    if (rising ? (!before && now) : (before && !now)) cpu.regs[reg::INTCON] |= intcon::INTF;
    cpu.rb0Previous = cpu.pinInputs[1];
}

void pinPlain(Machine& m, uint8_t port, uint8_t pin, PinAction action) { pinCommon(m, port, pin, action); }

void pinRa4(Machine& m, uint8_t port, uint8_t pin, PinAction action) {
    pinCommon(m, port, pin, action);
    ra4Clock(m);
}

// A low MCLR pin resets the processor at the end of the current cycle.
void pinMclr(Machine& m, uint8_t port, uint8_t pin, PinAction action) {
    pinCommon(m, port, pin, action);
    if (!(m.cpu.pinInputs[0] & 0x80)) m.cpu.resetRequest = true;
}

// RB0/INT: INTF on the edge INTEDG chooses, whatever TRISB says.
void pinRb0(Machine& m, uint8_t port, uint8_t pin, PinAction action) {
    pinCommon(m, port, pin, action);
    rb0Edge(m.cpu);
}

// Port A bits 5 and 6 do not exist.
void pinMissing(Machine&, uint8_t, uint8_t, PinAction) {}

using PinHandler = void (*)(Machine&, uint8_t, uint8_t, PinAction);

// Indexed by port * 8 + pin.
constexpr PinHandler pinHandlers[16] = {
    pinPlain, pinPlain, pinPlain, pinPlain, pinRa4, pinMissing, pinMissing, pinMclr,
    pinRb0,   pinPlain, pinPlain, pinPlain, pinPlain, pinPlain, pinPlain, pinPlain,
};

}  // namespace

uint16_t pinActionLevel(uint16_t level, PinAction action) {
    switch (action) {
    case PinAction::SetLow: return 0;
    case PinAction::SetHigh: return 0xFFFF;
    case PinAction::Toggle: return static_cast<uint16_t>(~level);
    case PinAction::Raise: return level < 0xFF00 ? static_cast<uint16_t>(level + 0x100) : 0xFFFF;
    case PinAction::Lower: return level > 0x0100 ? static_cast<uint16_t>(level - 0x100) : 0;
    default: return level;
    }
}

void pinEvent(Machine& m, uint8_t port, uint8_t pin, PinAction action) {
    settleAndEndQuietWindow(m);
    pinHandlers[(port & 1) * 8 + (pin & 7)](m, port & 1, pin & 7, action);
}

void trisWrite(Machine& m, uint8_t port, uint8_t value, PinChangeCause cause) {
    settleAndEndQuietWindow(m);
    m.cpu.regs[reg::TRISA + port] = port == 0 ? value & 0x1F : value;
    processPinChanges(m, cause);
    updatePortWatchMasks(m);
}

bool takeAnsweredEdge(Machine& m, uint32_t latch, uint64_t now) {
    Cpu& cpu = m.cpu;
    EdgeAnswer& a = cpu.edgeAnswer;
    const uint32_t port = a.port, high = a.high;
    // The port as the outside sees it after the write: an output's latch, an input's input bit.
    const uint32_t seen = latch ^ ((latch ^ cpu.pinInputs[port]) & cpu.regs[reg::TRISA + port]);
    uint32_t kind;
    if ((seen & a.check[high]) == a.expect[high])
        kind = high != 0 ? 1 : now < a.riseBefore ? 0 : 2;
    else if (high == 0 && (seen & a.plainCheck) == a.plainExpect)
        kind = 3;
    else
        return false;
    std::array<uint8_t, 2> inputs{};
    for (uint32_t p = 0; p < 2; ++p)
        inputs[p] = static_cast<uint8_t>((cpu.pinInputs[p] & a.keep[kind][p]) | a.bits[kind][p]);
    // A write of port B takes its inputs as the change reference before the drive moves them; an
    // RB change that starts here is the per-cycle steps' (the stages' path ends the window).
    const uint8_t changeRef = port == 1 ? cpu.pinInputs[1] : cpu.rbChangeRef;
    if (!(cpu.regs[reg::INTCON] & intcon::RBIF) && ((changeRef ^ inputs[1]) & cpu.regs[reg::TRISB] & 0xF0) != 0)
        return false;
    cpu.regs[reg::PORTA + port] = static_cast<uint8_t>(latch);
    cpu.rbChangeRef = changeRef;
    for (uint32_t p = 0; p < 2; ++p) {
        cpu.pinInputs[p] = inputs[p];
        cpu.pinDriven[p] = static_cast<uint8_t>((cpu.pinDriven[p] & a.keep[kind][p]) | a.driven[kind][p]);
        PortWatch& w = cpu.portWatch[p];
        w.seenLatch = cpu.regs[reg::PORTA + p];
        w.seenInputs = cpu.pinInputs[p];
        w.stale = 0;
    }
    a.answered = 1;
    if (kind == 1) {
        a.high = 0;
    } else if (kind == 3) {
        a.high = 2;
        a.published = 0;
    } else {
        a.high = 1;
        a.rose = static_cast<uint8_t>(1 + kind);
    }
    return true;
}

void updatePortWatch(Machine& m) {
    m.cpu.edgeAnswer.published = 0;
    const uint32_t watchers = m.pinWatchers & ~(pinWatch::ChipModel | pinWatch::BusLines) &
                              pinWatchersFor(PinChangeCause::ProgramPortWrite);
    std::array<uint8_t, 2> pins{}, logged{};
    for (uint32_t bits = watchers & m.declaredWatchers; bits != 0; bits &= bits - 1) {
        const int bit = __builtin_ctz(bits);
        const std::array<uint8_t, 2>& p = m.watcherPins[bit];
        std::array<uint8_t, 2>& to = (m.loggingWatchers >> bit) & 1 ? logged : pins;
        to[0] |= p[0];
        to[1] |= p[1];
    }
    m.portWriteAlways = (watchers & ~m.declaredWatchers) != 0;
    if (m.portWriteAlways) pins = {0xFF, 0xFF};
    m.loggedPortPins = logged;
    // A watcher new to the pins saw them as they are now, the others as they saw them last.
    if (watchers != m.portWatchers || m.portWriteAlways)
        for (PortWatch& w : m.cpu.portWatch) w.stale = 0xFF;
    m.portWatchers = watchers;
    m.watchedPortPins = pins;
    updatePortWatchMasks(m);
}

void setPinLogging(Machine& m, bool on) {
    on = on && (m.pinWatchers & m.loggingWatchers) != 0;
    if (on == m.pinLogOn) return;
    if (!on) m.hooks.takePinLog(m);
    m.pinLogOn = on;
    m.cpu.pinLogCount = 0;
    updatePortWatchMasks(m);
}

uint8_t pullUpPins(const Cpu& cpu) {
    if (!cpu.chipModel || (cpu.regs[reg::OPTION] & option::RBPU)) return 0;
    return static_cast<uint8_t>(cpu.regs[reg::TRISB] & ~cpu.pinDriven[1]);
}

void setBusLines(Machine& m, const std::array<uint8_t, 2>& lines) {
    std::array<uint8_t, 2> kept = {static_cast<uint8_t>(lines[0] & portPins[0]), lines[1]};
    if (kept == m.busLines) return;
    m.busLines = kept;
    m.busPulledLow[0] &= kept[0];
    m.busPulledLow[1] &= kept[1];
    m.setPinWatcher(pinWatch::BusLines, (kept[0] | kept[1]) != 0);
    settleChipPins(m);  // a line let go of shows its pin's level again
}

void setBusPull(Machine& m, uint8_t port, uint8_t bit, bool low) {
    uint8_t mask = static_cast<uint8_t>(bitTable[bit & 7] & m.busLines[port & 1]);
    uint8_t& pulled = m.busPulledLow[port & 1];
    uint8_t now = static_cast<uint8_t>(low ? pulled | mask : pulled & ~mask);
    if (now == pulled) return;
    pulled = now;
    settleChipPins(m);
}

void settleChipPins(Machine& m) {
    Cpu& cpu = m.cpu;
    const uint8_t a = settledInputs(m, 0), b = settledInputs(m, 1);
    const uint8_t changedA = a ^ cpu.pinInputs[0], changedB = b ^ cpu.pinInputs[1];
    if ((changedA | changedB) == 0) {
        updatePortWatchMasks(m);
        return;
    }
    settleAndEndQuietWindow(m);  // TMR0, INTF and the RB change test see the new bits from this cycle on
    cpu.pinInputs[0] = a;
    cpu.pinInputs[1] = b;
    if (changedA & 0x10) ra4Clock(m);
    if (changedB & 0x01) rb0Edge(cpu);
    updatePortWatchMasks(m);
}

void settlePinsWithoutEdges(Machine& m) {
    Cpu& cpu = m.cpu;
    cpu.pinInputs[0] = settledInputs(m, 0);
    cpu.pinInputs[1] = settledInputs(m, 1);
    updatePortWatchMasks(m);
}

void setChipModel(Machine& m, bool on) {
    m.cpu.chipModel = on;
    updateWatchdogPeriod(m);
    m.setPinWatcher(pinWatch::ChipModel, on);
    settleChipPins(m);  // switched off, the pins the model held go back to their levels
    processPinChanges(m, PinChangeCause::Other);
}

void setPinDrivenExternally(Machine& m, uint8_t port, uint8_t bit, bool driven) {
    setPinsDrivenExternally(m, port, static_cast<uint8_t>(bitTable[bit & 7]), driven);
}

void setPinsDrivenExternally(Machine& m, uint8_t port, uint8_t mask, bool driven) {
    Cpu& cpu = m.cpu;
    port &= 1;
    // The pins whose record changes.
    mask = static_cast<uint8_t>(mask & (driven ? ~cpu.pinDriven[port] : cpu.pinDriven[port]));
    if (mask == 0) return;
    cpu.pinDriven[port] = static_cast<uint8_t>(cpu.pinDriven[port] ^ mask);
    if (!cpu.chipModel && !(m.busLines[port] & mask)) return;
    // A new driver finds the pin's input bit as the chip model left it, until it sets its own level.
    if (driven) cpu.chipHeld[port] &= static_cast<uint8_t>(~mask);
    settleChipPins(m);
}

namespace {

// The wave's event after the one at index, and the cycles to it: the table's next, or after the
// last of a periodic table its first, counted from the restart at the last one.
[[gnu::always_inline]] inline uint64_t waveStep(const PinWave& w, uint16_t& index) {
    const uint32_t from = w.events[index].cycle;
    if (index + 1 < w.count) {
        ++index;
        return w.events[index].cycle - from;
    }
    if (!w.periodic) return PinWave::never;
    index = 0;
    return w.events[0].cycle;
}

// At the start of a pass of a wave whose passes are alike (the pins as every pass leaves them), all
// but the last whole pass up to through are counted at once: the RA4 edges into TMR0 and its
// prescaler unless that would wrap TMR0, which only a pass applied event by event may do; the last
// pass is applied as ever, which leaves the pins, the edge memory and the stopwatch as they are.
void skipPasses(Machine& m, uint64_t through, uint64_t holdFrom) {
    Cpu& cpu = m.cpu;
    PinWave& w = m.pinWave;
    const uint64_t passes = (through - w.next) / w.period - 1;
    const uint8_t opt = cpu.regs[reg::OPTION];
    // TMR0 counts nothing asleep.
    if ((w.pins[0] & 0x10) && (opt & option::T0CS) && w.ra4Changes != 0 && !cpu.sleeping) {
        if (cpu.tmr0Inhibit > w.next - holdFrom) return;
        const bool prescaled = !(opt & option::PSA);
        const uint64_t ratio = prescaled ? cpu.prescalerRatio : 1;
        const uint64_t count = cpu.regs[reg::TMR0] * ratio + (prescaled ? cpu.prescalerCount : 0) +
                               passes * (w.ra4Changes / 2);
        if (count >= 256 * ratio) return;
        cpu.regs[reg::TMR0] = static_cast<uint8_t>(count / ratio);
        if (prescaled) cpu.prescalerCount = static_cast<uint16_t>(count % ratio);
    }
    w.next += passes * w.period;
}

}  // namespace

void advancePinWave(Machine& m, uint64_t through, uint64_t holdFrom) {
    Cpu& cpu = m.cpu;
    PinWave& w = m.pinWave;
    while (w.next <= through) {
        const uint64_t at = w.next;
        const StimulusEvent& e = w.events[w.index];
        cpu.edgeAnswer.published = 0;  // the levels an answer holds may move
        for (uint8_t port = 0; port < 2; ++port) {
            cpu.pinDriven[port] |= w.pins[port];
            for (unsigned used = w.pins[port]; used != 0; used &= used - 1) {
                const int bit = __builtin_ctz(used);
                cpu.pinLevel[port][bit] = e.level[port][bit];
                cpu.pinInputs[port] = hysteresis(cpu.pinInputs[port], static_cast<uint8_t>(bitTable[bit]),
                                                 e.level[port][bit]);
            }
        }
        if (w.pins[0] & 0x10) {
            const uint64_t since = at - holdFrom;
            ra4ClockHeld(m, cpu.sleeping || cpu.tmr0Inhibit > since);
        }
        const bool last = w.index + 1 == w.count;
        const uint64_t step = waveStep(w, w.index);
        if (last && w.periodic) {
            // The stimulus starts its stopwatch again at its last event, by cycles.
            RunControl& run = m.run;
            run.stopwatchCycles = 0;
            run.stopwatchMicros = 0;
            run.stopwatchBase = at;
            run.stopwatchBaseByCycles = true;
        }
        w.next = step == PinWave::never ? PinWave::never : at + step;
        if (last && w.passesAlike && w.next - at + 2 * uint64_t{w.period} <= through - at)
            skipPasses(m, through, holdFrom);
    }
    // After the last event of a table that does not start over the stimulus needs no cycle.
    if (w.next == PinWave::never) m.setCycleService(cycleService::Stimulus, false);
}

uint64_t pinWaveWrapWindow(const Machine& m, uint64_t limit) {
    const Cpu& cpu = m.cpu;
    const PinWave& w = m.pinWave;
    const uint8_t opt = cpu.regs[reg::OPTION];
    if (!(w.pins[0] & 0x10) || !(opt & option::T0CS) || cpu.sleeping || w.next == PinWave::never) return limit;
    const uint64_t now = m.run.runCycles;
    const uint64_t tmr0Left = 0xFF - cpu.regs[reg::TMR0];
    uint64_t edges = (opt & option::PSA) ? tmr0Left + 1
                                         : tmr0Left * cpu.prescalerRatio + (cpu.prescalerRatio - cpu.prescalerCount);
    const bool before = (opt & option::T0SE) != 0;  // the input bit before a counted edge
    bool previous = (cpu.ra4Previous >> 4) & 1;
    uint8_t inputs = cpu.pinInputs[0];
    uint64_t at = w.next;
    uint16_t index = w.index;
    bool skipped = false;
    while (at - now <= limit) {
        inputs = hysteresis(inputs, 0x10, w.events[index].level[0][4]);
        const bool bit = (inputs >> 4) & 1;
        if (cpu.tmr0Inhibit <= at - now && previous == before && bit != previous && --edges == 0)
            return at - now - 1;
        previous = bit;
        const bool last = index + 1 == w.count;
        const uint64_t step = waveStep(w, index);
        if (step == PinWave::never) break;
        at += step;
        // After a whole pass the input bit is the last event's, as after every pass: whole passes
        // count alike (the hold is over by then).
        if (last && !skipped && w.ra4Alike && cpu.tmr0Inhibit <= at - now) {
            skipped = true;
            const uint64_t perPass = w.ra4Changes / 2;
            if (perPass == 0) break;
            if (edges > perPass) {
                const uint64_t passes = (edges - 1) / perPass;
                at += passes * w.period;
                edges -= passes * perPass;
            }
        }
    }
    return limit;
}

}  // namespace kestrel

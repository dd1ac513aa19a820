#include "runctl/register_checks.h"

#include "cpu/register_access.h"
#include "runctl/breakpoint_additions.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

constexpr uint8_t readBit = 1, writeBit = 2;

// The forms of one access: the direct address, INDF when the direct address is the indirect
// register, and the target register when it differs from the direct address.
struct AccessForms {
    uint8_t direct;
    bool indirect;
    uint8_t target;
};

AccessForms formsOf(const Cpu& cpu, uint8_t address) {
    return AccessForms{address, registerMap[address] == reg::INDF, accessTarget(cpu, address)};
}

bool holds(const RegBreakpoint& b, uint8_t address) { return b.first <= address && address <= b.last; }

// The decisions of the entries with additions met in one access, so that an entry whose range
// holds more than one form of the access counts and logs the access once.
struct Decisions {
    uint32_t taken = 0;
    uint32_t stops = 0;
};

bool entryStops(Simulator& sim, int i, Decisions& d) {
    // The decision comes first: taking it may use up the additions (the last of a count).
    const uint32_t bit = 1u << i;
    if (d.taken & bit) return (d.stops & bit) != 0;
    if (!sim.regBreakpoints.additions[i].any()) return true;
    d.taken |= bit;
    if (regBreakpointStops(sim, i)) d.stops |= bit;
    return (d.stops & bit) != 0;
}

void stopAccess(Simulator& sim, StopReason reason) {
    sim.run.stopReason = reason;
    sim.run.stopFlag = true;
    sim.cpu.endQuietWindowAfterInstruction();
}

// Read scan over one form: a hit without value test stops; one with a value test only marks the
// form for the test after the read.
bool readScan(Simulator& sim, uint8_t address, Decisions& d) {
    bool marked = false;
    const RegBreakpoints& list = sim.regBreakpoints;
    for (int i = 0; i < sim.run.regBreaksInForce && i < RegBreakpoints::capacity; ++i) {
        const RegBreakpoint& b = list.entries[i];
        if (!(b.access & readBit) || !holds(b, address)) continue;
        if (b.valueTest) {
            marked = true;
            continue;
        }
        if (!entryStops(sim, i, d)) continue;
        stopAccess(sim, StopReason::Register);
        break;
    }
    return marked;
}

void writeScan(Simulator& sim, uint8_t address, uint8_t value, Decisions& d) {
    const RegBreakpoints& list = sim.regBreakpoints;
    for (int i = 0; i < sim.run.regBreaksInForce && i < RegBreakpoints::capacity; ++i) {
        const RegBreakpoint& b = list.entries[i];
        if (!(b.access & writeBit) || !holds(b, address)) continue;
        if (b.valueTest && (value & b.mask) != b.value) continue;
        if (!entryStops(sim, i, d)) continue;
        stopAccess(sim, b.valueTest ? StopReason::RegisterWriteValue : StopReason::Register);
        break;
    }
}

}  // namespace

uint8_t checkRegisterRead(Simulator& sim, uint8_t address) {
    AccessForms forms = formsOf(sim.cpu, address);
    // Every scan runs, even after an earlier one has stopped the access.
    Decisions d;
    bool directMark = readScan(sim, forms.direct, d);
    bool indfMark = forms.indirect && readScan(sim, reg::INDF, d);
    bool targetMark = forms.target != forms.direct && readScan(sim, forms.target, d);
    if (sim.run.stopFlag) return 0;

    uint8_t value = readTargetInline(sim, forms.target);

    if (directMark || indfMark || targetMark) {
        const RegBreakpoints& list = sim.regBreakpoints;
        for (int i = 0; i < sim.run.regBreaksInForce && i < RegBreakpoints::capacity; ++i) {
            const RegBreakpoint& b = list.entries[i];
            if (!(b.access & readBit) || !b.valueTest) continue;
            bool form = (directMark && holds(b, forms.direct)) || (indfMark && holds(b, reg::INDF)) ||
                        (targetMark && holds(b, forms.target));
            if (form && (value & b.mask) == b.value && entryStops(sim, i, d)) {
                sim.run.stopReason = StopReason::RegisterReadValue;
                sim.cpu.endQuietWindowAfterInstruction();
                break;
            }
        }
    }
    return value;
}

void checkRegisterWrite(Simulator& sim, uint8_t address, uint8_t value) {
    AccessForms forms = formsOf(sim.cpu, address);
    // All three scans run; a later hit replaces the reason an earlier one set.
    Decisions d;
    writeScan(sim, forms.direct, value, d);
    if (forms.indirect) writeScan(sim, reg::INDF, value, d);
    if (forms.target != forms.direct) writeScan(sim, forms.target, value, d);
    if (sim.run.stopFlag) return;
    writeTargetInline(sim, forms.target, value);
}

namespace {

// One more breakpoint's test on an access: the first is kept, a second that differs makes the test
// match always.
void addTest(uint8_t& mask, uint8_t& value, const RegBreakpoint& b) {
    uint8_t m = b.valueTest ? b.mask : 0, v = b.valueTest ? b.value : 0;
    if (RegValueTest::never(m, v)) return;
    if (RegValueTest::never(mask, value)) {
        mask = m;
        value = v;
    } else if (mask != m || value != v) {
        mask = 0;
        value = 0;
    }
}

}  // namespace

void watchRegisterBreakpoints(Simulator& sim) {
    std::array<uint8_t, 256>& watch = sim.engine.regWatch;
    std::array<RegValueTest, 256>& tests = sim.engine.regTests;
    watch.fill(0);
    tests.fill(RegValueTest{});
    for (int i = 0; i < sim.run.regBreaksInForce && i < RegBreakpoints::capacity; ++i) {
        const RegBreakpoint& b = sim.regBreakpoints.entries[i];
        for (uint32_t a = b.first; a <= b.last && a < 256; ++a) watch[a] |= b.access & (readBit | writeBit);
        // A plain register is met at its address in either bank (its own and the target of both).
        for (uint32_t a = 0; a < 0x80; ++a) {
            uint8_t t = registerMap[a];
            if (!(t == reg::FSR || (t >= 0x0C && t <= 0x4F)) || !(holds(b, a) || holds(b, a | 0x80))) continue;
            if (b.access & readBit) addTest(tests[t].readMask, tests[t].readValue, b);
            if (b.access & writeBit) addTest(tests[t].writeMask, tests[t].writeValue, b);
        }
    }
}

}  // namespace kestrel

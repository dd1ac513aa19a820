#include "runctl/register_checks.h"

#include "cpu/register_access.h"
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

void stopAccess(Simulator& sim, StopReason reason) {
    sim.run.stopReason = reason;
    sim.run.stopFlag = true;
    sim.cpu.endQuietWindowAfterInstruction();
}

// Read scan over one form: a hit without value test stops; one with a value test only marks the
// form for the test after the read.
bool readScan(Simulator& sim, uint8_t address) {
    bool marked = false;
    const RegBreakpoints& list = sim.regBreakpoints;
    for (int i = 0; i < sim.run.regBreaksInForce && i < RegBreakpoints::capacity; ++i) {
        const RegBreakpoint& b = list.entries[i];
        if (!(b.access & readBit) || !holds(b, address)) continue;
        if (b.valueTest) {
            marked = true;
            continue;
        }
        stopAccess(sim, StopReason::Register);
        break;
    }
    return marked;
}

void writeScan(Simulator& sim, uint8_t address, uint8_t value) {
    const RegBreakpoints& list = sim.regBreakpoints;
    for (int i = 0; i < sim.run.regBreaksInForce && i < RegBreakpoints::capacity; ++i) {
        const RegBreakpoint& b = list.entries[i];
        if (!(b.access & writeBit) || !holds(b, address)) continue;
        if (b.valueTest) {
            if ((value & b.mask) != b.value) continue;
            stopAccess(sim, StopReason::RegisterWriteValue);
        } else {
            stopAccess(sim, StopReason::Register);
        }
        break;
    }
}

}  // namespace

uint8_t checkRegisterRead(Simulator& sim, uint8_t address) {
    AccessForms forms = formsOf(sim.cpu, address);
    // Every scan runs, even after an earlier one has stopped the access.
    bool directMark = readScan(sim, forms.direct);
    bool indfMark = forms.indirect && readScan(sim, reg::INDF);
    bool targetMark = forms.target != forms.direct && readScan(sim, forms.target);
    if (sim.run.stopFlag) return 0;

    uint8_t value = readTargetInline(sim, forms.target);

    if (directMark || indfMark || targetMark) {
        const RegBreakpoints& list = sim.regBreakpoints;
        for (int i = 0; i < sim.run.regBreaksInForce && i < RegBreakpoints::capacity; ++i) {
            const RegBreakpoint& b = list.entries[i];
            if (!(b.access & readBit) || !b.valueTest) continue;
            bool form = (directMark && holds(b, forms.direct)) || (indfMark && holds(b, reg::INDF)) ||
                        (targetMark && holds(b, forms.target));
            if (form && (value & b.mask) == b.value) {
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
    writeScan(sim, forms.direct, value);
    if (forms.indirect) writeScan(sim, reg::INDF, value);
    if (forms.target != forms.direct) writeScan(sim, forms.target, value);
    if (sim.run.stopFlag) return;
    writeTargetInline(sim, forms.target, value);
}

void watchRegisterBreakpoints(Simulator& sim) {
    std::array<uint8_t, 256>& watch = sim.engine.regWatch;
    watch.fill(0);
    for (int i = 0; i < sim.run.regBreaksInForce && i < RegBreakpoints::capacity; ++i) {
        const RegBreakpoint& b = sim.regBreakpoints.entries[i];
        for (uint32_t a = b.first; a <= b.last && a < 256; ++a) watch[a] |= b.access & (readBit | writeBit);
    }
}

}  // namespace kestrel

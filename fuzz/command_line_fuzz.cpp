// libFuzzer target: arbitrary command lines through the command loop's dispatch, on one Simulator
// whose state carries over from input to input. Commands that touch files or run the processor
// without a bound are left out.
#include <cstring>

#include "fuzz_session.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/startup.h"

namespace {

bool leftOut(uint16_t code) {
    using namespace kestrel::code;
    switch (code) {
        case Load: case Create: case Save: case Hex: case Input: case Output: case Dir: case Browse:
        case Go: case Proceede: case Return: case Checkpoint: case Execute: case Trace: case TraceTrue:
        case Stimulus: case I2c: case Help: case Vcd: case Expect: case Step: case Next:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kestrel::fuzz::FuzzSession session;
    static bool started = false;
    kestrel::Simulator& sim = session.sim;
    if (!started) {
        kestrel::resetInternal(sim);
        started = true;
    }
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && data[end] != '\n') ++end;
        char text[kestrel::CommandLine::size] = {};
        size_t n = end - start < sizeof text - 1 ? end - start : sizeof text - 1;
        std::memcpy(text, data + start, n);
        start = end + 1;

        kestrel::CommandLine probe;
        probe.set(text);
        int row = kestrel::findCommand(probe);
        if (row >= 0 && leftOut(kestrel::commandTable[row].code)) continue;
        sim.line.set(text);
        kestrel::dispatchLine(sim);
        session.platform.clearTranscript();
    }
    return 0;
}

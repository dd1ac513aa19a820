/*
 * Prints why a run stopped, using the stop reason as an index into a table of texts.
 */
#include "runctl/stop_report.h"

#include <array>

#include "shell/simulator.h"

namespace kestrel {

namespace {
// Entry n belongs to the StopReason of value n, so the order must follow the enum.
constexpr std::array<const char*, 13> stopReasonTexts = {
    "",
    "Keypress",
    "Memory",
    "Register",
    "Instruction count",
    "Elapsed time",
    "Stack Overflow",
    "Stack Underflow",
    "Watchdog expired",
    "Register read value",
    "Register write value",
    "Run time limit",
    "Expectation met",
};
}  // namespace

const char* stopReasonText(StopReason reason) {
    auto code = static_cast<size_t>(reason);
    return code < stopReasonTexts.size() ? stopReasonTexts[code] : "";
}

void printStopReport(Simulator& sim) {
    // stopAskedBetweenRuns sets this reason before calling, so a command out of time is recorded
    // too.
    if (sim.run.stopReason == StopReason::RunTimeLimit) sim.firmwareTests.runTimeLimitHit = true;
    sim.console.print("Breakpoint: ");
    sim.console.print(stopReasonText(sim.run.stopReason));
    sim.console.print("\n");
}

}  // namespace kestrel

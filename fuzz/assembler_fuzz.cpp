// libFuzzer target: arbitrary lines typed into the assemble command, on one Simulator whose
// program memory and next address carry over from input to input.
#include <string>

#include "fuzz_session.h"
#include "shell/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kestrel::fuzz::FuzzSession session;
    kestrel::Simulator& sim = session.sim;
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        session.platform.queueLine(input.substr(start, end - start));
        start = end + 1;
    }
    // An empty line inside the input ends the command; the rest is assembled from the address it
    // left, as the next command would.
    do {
        sim.console.endOfInput = false;
        sim.line.set("assemble");
        kestrel::dispatchLine(sim);
        session.platform.clearTranscript();
    } while (!sim.console.endOfInput);
    return 0;
}

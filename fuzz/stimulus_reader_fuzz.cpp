// libFuzzer target: the stimulus file reader on arbitrary file contents, then a short run that
// applies what was loaded.
#include "fuzz_session.h"
#include "periph/stimulus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kestrel::fuzz::FuzzSession session;
    kestrel::Simulator& sim = session.sim;
    std::FILE* file = kestrel::fuzz::openInput(data, size);
    if (!file) return 0;
    kestrel::loadStimulus(sim, file);
    std::fclose(file);
    sim.run.stopwatchCycles = 0;
    sim.run.cycleLimit = 300;
    sim.cpu.run(sim);
    session.platform.clearTranscript();
    return 0;
}

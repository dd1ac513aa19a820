// libFuzzer target: arbitrary contents of a script, opened with the input command and read line by
// line as the command loop reads it. Of its lines only pause and input are carried out (a script
// may start another; at most a few times per input, since one that starts itself never ends).
#include <memory>

#include "fuzz_session.h"
#include "screen/line_editor.h"
#include "shell/command_table.h"
#include "shell/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kestrel::fuzz::FuzzSession session;
    kestrel::Simulator& sim = session.sim;
    kestrel::fuzz::InWorkDirectory here;
    kestrel::fuzz::writeFile("script", data, size);
    sim.line.set("input script");
    kestrel::dispatchLine(sim);
    int starts = 4;
    while (sim.console.script) {
        // Exactly the size readLine may fill, so that a write past it is caught.
        std::unique_ptr<char[]> buffer(new char[kestrel::CommandLine::size]);
        char* line = buffer.get();
        kestrel::readLine(sim, ">", line);
        kestrel::CommandLine probe;
        probe.set(line);
        int row = kestrel::findCommand(probe);
        if (row < 0) continue;
        uint16_t code = kestrel::commandTable[row].code;
        if (code == kestrel::code::Pause || (code == kestrel::code::Input && starts-- > 0)) {
            sim.line.set(kestrel::fuzz::withoutSlashes(line).c_str());
            kestrel::dispatchLine(sim);
        }
        session.platform.clearTranscript();
    }
    sim.console.endOfInput = false;
    session.platform.clearTranscript();
    return 0;
}

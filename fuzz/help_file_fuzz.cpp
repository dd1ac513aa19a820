// libFuzzer target: arbitrary contents of the help file, read by the help command for three
// topics: "help" itself, the keys of the command line, and a command the input's first byte picks.
// The last byte is the key answered at "-- More --".
#include "fuzz_session.h"
#include "shell/command_table.h"
#include "shell/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kestrel::fuzz::FuzzSession session;
    kestrel::Simulator& sim = session.sim;
    kestrel::fuzz::InWorkDirectory here;
    // The help command looks in the current directory first.
    kestrel::fuzz::writeFile("DUZU84Z.DAT", data, size);
    std::string topics[] = {"help help", "help editor", "help "};
    if (size > 0) topics[2] += kestrel::commandTable[data[0] % kestrel::commandCount].name;
    for (const std::string& topic : topics) {
        if (size > 0) session.platform.queueKey(data[size - 1]);
        sim.line.set(topic.c_str());
        kestrel::dispatchLine(sim);
        session.platform.clearTranscript();
        // A key the pager did not take is not left for the next topic.
        while (session.platform.pollKey() >= 0) session.platform.readKey();
    }
    return 0;
}

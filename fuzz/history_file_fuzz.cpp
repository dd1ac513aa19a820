// libFuzzer target: arbitrary contents of the history file, read the first time the keyboard line
// editor runs, then recalled with Up and Down in two typed lines, each accepted and added to the
// file. The state directory is the working directory.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_session.h"
#include "screen/line_editor.h"
#include "shell/command_line.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool stateHome = [] {
        const std::string& dir = kestrel::fuzz::workDirectory();
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
        return mkdir((dir + "/kestrel").c_str(), 0700) == 0;
    }();
    (void)stateHome;
    kestrel::fuzz::InWorkDirectory here;
    kestrel::fuzz::writeFile("kestrel/history", data, size);

    kestrel::HeadlessPlatform platform(kestrel::HeadlessPlatform::Input::Keys);
    platform.keyWhenEmpty = kestrel::key::EndOfInput;
    kestrel::Simulator sim(platform);
    // The oldest line and one back from the newest, each taken as it is and then edited.
    for (int i = 0; i < kestrel::LineHistory::capacity + 2; ++i) platform.queueKey(kestrel::key::Up);
    platform.queueKey(kestrel::key::Enter);
    platform.queueKey(kestrel::key::Up);
    platform.queueKey(kestrel::key::Up);
    platform.queueKey(kestrel::key::Down);
    platform.queueKey(kestrel::key::End);
    platform.queueKeys("x");
    platform.queueKey(kestrel::key::Enter);
    for (int typed = 0; typed < 2; ++typed) {
        std::unique_ptr<char[]> buffer(new char[kestrel::CommandLine::size]);
        kestrel::readLine(sim, ">", buffer.get());
        check(std::strlen(buffer.get()) < kestrel::CommandLine::size);
    }
    const kestrel::LineHistory& history = sim.console.recall;
    check(history.count >= 0 && history.count <= kestrel::LineHistory::capacity);
    for (int i = 0; i < history.count; ++i) {
        const char* line = history.lines[static_cast<size_t>(i)].data();
        check(std::memchr(line, '\0', kestrel::LineHistory::lineSize) != nullptr);
    }
    return 0;
}

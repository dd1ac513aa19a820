// libFuzzer target: arbitrary bytes as batch mode's standard input, read line by line by the
// console as the command loop reads it, and once more straight from the platform into buffers of
// every size from 0 to 8 bytes.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_session.h"
#include "platform/stdio_platform.h"
#include "screen/line_editor.h"
#include "shell/command_line.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void openAsStandardInput(const uint8_t* data, size_t size) {
    kestrel::fuzz::writeFile("stdin", data, size);
    if (!std::freopen("stdin", "rb", stdin)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrel::fuzz::InWorkDirectory here;
    openAsStandardInput(data, size);
    {
        kestrel::StdioPlatform platform(false);
        kestrel::Simulator sim(platform);
        // Standard output is /dev/null here, so nothing is kept of the echo.
        for (size_t lines = 0; !sim.console.endOfInput; ++lines) {
            std::unique_ptr<char[]> buffer(new char[kestrel::CommandLine::size]);
            kestrel::readLine(sim, ">", buffer.get());
            check(std::strlen(buffer.get()) < kestrel::CommandLine::size);
            check(lines <= size);
        }
    }

    openAsStandardInput(data, size);
    kestrel::StdioPlatform platform(false);
    for (size_t cap = 0, calls = 0;; cap = (cap + 1) % 9, ++calls) {
        std::unique_ptr<char[]> buffer(new char[cap]);
        kestrel::InputLine got = platform.readInputLine(buffer.get(), cap);
        if (cap != 0) {
            check(std::strlen(buffer.get()) < cap);
            if (got == kestrel::InputLine::Line) check(!std::strchr(buffer.get(), '\n'));
        }
        if (got == kestrel::InputLine::End && cap != 0) break;
        check(calls <= 9 * (size + 2));
    }
    return 0;
}

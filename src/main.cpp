// kestrel [/options] [-script] [file]
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>

#include "platform/stdio_platform.h"
#include "shell/simulator.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    bool interactive = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    auto platform = std::make_unique<kestrel::StdioPlatform>(interactive);
    std::unique_ptr<kestrel::Simulator> sim(new (std::nothrow) kestrel::Simulator(*platform));
    if (!sim) {
        std::fputs("not enough memory\n", stderr);
        return 2;
    }
    return kestrel::runKestrel(*sim, argc, argv);
}

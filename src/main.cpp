// kestrel [/options] [--uart-out FILE] [--uart-in FILE] [--realtime] [--vcd FILE] [--junit FILE]
//         [--coverage FILE] [-script] [file]
// Exit status 0; 1 when an assertion or expectation failed or standard output could not take the
// transcript; 2 for a bad start-up option or too little memory; 124 when a run reached
// --max-run-seconds; N after exit N.
// kestrel --dap: a debug adapter on standard input and output, for an editor.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <new>

#include "dap/server.h"
#include "platform/stdio_platform.h"
#include "shell/simulator.h"
#include "shell/startup.h"
#ifdef KESTREL_HAVE_TERMINAL
#include "platform/terminal_platform.h"
#endif

int main(int argc, char** argv) {
    // Past a file-size limit a write then fails short, which the writers report, instead of the
    // signal ending the process in the middle of a file.
    std::signal(SIGXFSZ, SIG_IGN);
    if (int status = kestrel::startInformation(argc, argv); status >= 0) return status;
    bool dap = false;
    for (int i = 1; i < argc; ++i) dap = dap || std::strcmp(argv[i], "--dap") == 0;
    if (dap) {
        // The client's launch request says what to run and how.
        if (argc > 2) {
            std::fputs("kestrel: --dap takes no other words: the launch request gives the program and its options\n", stderr);
            return 2;
        }
        return kestrel::dap::serveDap(stdin, STDOUT_FILENO);
    }
    bool interactive = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    // On the terminal the full screen would take the message away at once: it goes to standard
    // error before the screen is taken. (In batch mode it is part of the transcript.)
    if (interactive) {
        std::string error = kestrel::startOptionError(argc, argv, true);
        if (!error.empty()) {
            std::fprintf(stderr, "kestrel: %s\n", error.c_str());
            if (error.rfind("unknown option", 0) == 0) std::fprintf(stderr, "%s\n", kestrel::usageHint);
            return 2;
        }
    }
    std::unique_ptr<kestrel::Platform> platform;
#ifdef KESTREL_HAVE_TERMINAL
    if (interactive) {
        auto terminal = std::make_unique<kestrel::TerminalPlatform>();
        if (terminal->open()) platform = std::move(terminal);
    }
#endif
    kestrel::StdioPlatform* stdio = nullptr;
    if (!platform) {
        auto lines = std::make_unique<kestrel::StdioPlatform>(interactive);
        stdio = lines.get();
        platform = std::move(lines);
    }
    std::unique_ptr<kestrel::Simulator> sim(new (std::nothrow) kestrel::Simulator(*platform));
    if (!sim) {
        platform.reset();
        std::fputs("not enough memory\n", stderr);
        return 2;
    }
    // Back and reverse work in a terminal and in batch mode alike.
    sim->history.on = true;
    kestrel::updateHistoryMasks(*sim);
    int status = kestrel::runKestrel(*sim, argc, argv);
    sim.reset();
    // The transcript on standard output is the result of a batch run: losing any of it is a failure.
    if (int error = stdio ? stdio->outputError() : 0) {
        std::fprintf(stderr, "kestrel: cannot write standard output: %s\n", std::strerror(error));
        if (status == 0) status = 1;
    }
    platform.reset();
    return status;
}

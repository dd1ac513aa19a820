// libFuzzer target: the run commands (go, proceede, return, checkpoint, execute, trace, ttrace)
// among the commands that set up a program, breakpoints, devices, stimulus, I2C, vcd and help, on
// a new Simulator for each input under the headless platform's virtual clock. Every run is cut to
// what is left of its command's budget of cycles and runs, so that each input ends in milliseconds.
// Each input runs twice, with and without the translated pieces, which must print the same.
//
// Besides command lines an input may hold:
//   <<name ... >>  the lines between become the file name in the working directory
//   %ticks N       the virtual clock moves N ticks at the start of each run (time= limits)
//   %micros N      the host clock moves N microseconds at every reading
//   %seconds N     the limit on a run's host time, as --max-run-seconds sets it
//   %key S C H     a run-time key event for the next run: scan code, character, shift state (hex)
//   %esc           an Esc waiting at the keyboard
#include <cstdlib>
#include <cstring>

#include "fuzz_session.h"
#include "shell/commands.h"
#include "shell/startup.h"

namespace {

// What each command line may run, and how many lines of an input are taken.
constexpr uint64_t cyclesPerCommand = 5000;
constexpr int runsPerCommand = 8;
constexpr size_t linesPerInput = 256;

unsigned long number(const char* text) { return std::strtoul(text, nullptr, 10); }

bool directive(kestrel::fuzz::FuzzPlatform& platform, kestrel::Simulator& sim, const std::string& line) {
    if (line.empty() || line[0] != '%') return false;
    const char* text = line.c_str() + 1;
    if (std::strncmp(text, "ticks ", 6) == 0) {
        platform.ticksPerRun = static_cast<uint32_t>(number(text + 6) % 64);
    } else if (std::strncmp(text, "micros ", 7) == 0) {
        platform.microsecondsPerReading = number(text + 7) % 10000000;
    } else if (std::strncmp(text, "seconds ", 8) == 0) {
        sim.clock.maxRunSeconds = static_cast<uint32_t>(number(text + 8) % 100);
    } else if (std::strncmp(text, "key ", 4) == 0) {
        char* end = nullptr;
        unsigned long scan = std::strtoul(text + 4, &end, 16);
        unsigned long character = std::strtoul(end, &end, 16);
        unsigned long shiftState = std::strtoul(end, &end, 16);
        platform.queueKeyEvent(static_cast<uint8_t>(scan), static_cast<uint8_t>(character),
                               static_cast<uint8_t>(shiftState));
    } else if (std::strcmp(text, "esc") == 0) {
        platform.queueKey(kestrel::key::Esc);
    }
    return true;
}

// Runs the input's lines on a new Simulator in a cleared working directory and returns all that
// was printed.
std::string runInput(const uint8_t* data, size_t size, const std::string& helpFile, bool translate) {
    kestrel::fuzz::InWorkDirectory here(true);
    std::vector<std::string> lines = kestrel::fuzz::takeFiles(kestrel::fuzz::splitLines(data, size));

    kestrel::fuzz::FuzzPlatform platform;
    kestrel::Simulator sim(platform);
    std::snprintf(sim.helpFilePath.data(), sim.helpFilePath.size(), "%s", helpFile.c_str());
    sim.cpu.translate = translate;
    kestrel::fuzz::boundRuns(sim);
    kestrel::resetInternal(sim);

    if (lines.size() > linesPerInput) lines.resize(linesPerInput);
    for (const std::string& raw : lines) {
        if (directive(platform, sim, raw)) continue;
        std::string text = kestrel::fuzz::withoutSlashes(raw);
        if (text.size() >= kestrel::CommandLine::size) text.resize(kestrel::CommandLine::size - 1);
        text = text.c_str();  // up to a NUL byte, as a typed line would be
        sim.line.set(text.c_str());
        kestrel::fuzz::allowRuns(cyclesPerCommand, runsPerCommand);
        kestrel::dispatchLine(sim);
    }
    return platform.transcript();
}

}  // namespace

// The input runs with the interpreter's translated pieces and without them: the two must print the
// same, cycle counts and register contents included.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string helpFile = [] {
        char* path = realpath("DUZU84Z.DAT", nullptr);
        std::string p = path ? path : "";
        std::free(path);
        return p;
    }();
    std::string translated = runInput(data, size, helpFile, true);
    std::string interpreted = runInput(data, size, helpFile, false);
    if (translated != interpreted) {
        size_t at = 0;
        while (at < translated.size() && at < interpreted.size() && translated[at] == interpreted[at]) ++at;
        size_t from = at > 400 ? at - 400 : 0;
        std::fprintf(stderr, "The transcripts part at byte %zu.\n--- translated:\n%s\n--- interpreted:\n%s\n", at,
                     translated.substr(from, 800).c_str(), interpreted.substr(from, 800).c_str());
        std::abort();
    }
    return 0;
}

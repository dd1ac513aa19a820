#include "shell/startup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "periph/clock.h"
#include "periph/soft_uart.h"
#include "periph/vcd.h"
#include "platform/regular_files.h"
#include "runctl/profile_commands.h"
#include "screen/line_editor.h"
#include "screen/user_screen.h"
#include "screen/windows.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// The help file lives in the directory of the executable. The whole path is kept: a path cut
// short would name no file.
void formHelpFilePath(Simulator& sim) {
    char path[Simulator::pathSize] = {};
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) n = 0;
    path[n] = '\0';
    char* cut = nullptr;
    for (char* p = path; *p; ++p)
        if (*p == '/') cut = p + 1;
    if (cut) *cut = '\0';
    std::snprintf(sim.helpFilePath.data(), sim.helpFilePath.size(), "%sDUZU84Z.DAT", path);
}

void probeScreenModes(Simulator& sim) {
    sim.screen.vesaTextMode = sim.platform.offersMode(ScreenMode::Text132x50) ? 0x10B : 0;
    sim.screen.vgaFiftyLines = sim.platform.offersMode(ScreenMode::Text80x50);
}

void printBanner(Simulator& sim) {
    sim.console.print("Kestrel 16F84A simulator and debugger, version " KESTREL_VERSION "\n");
    // Every line within 79 columns, so that none wraps on the 80-column screen.
    sim.console.print("Runs PIC16F84A programs from Intel HEX, COD and picfiles, cycle by cycle.\n");
    sim.console.print("Right Shift + Esc stops a run (Ctrl-C where the terminal cannot tell).\n");
    sim.console.print("Scripts run with \"input\", and \"output\" logs the session to a file.\n");
    sim.console.print("\n");
    sim.console.print("Use \"H\" for help.\n");
}

// Options begin with "/". On this system so do absolute paths: a word with a second "/" or one that
// names an existing file is a path, so that kestrel /home/me/prog.hex loads the program.
bool isOption(const char* word) {
    if (word[0] != '/') return false;
    if (std::strchr(word + 1, '/')) return false;
    return access(word, F_OK) != 0;
}

// --uart-out FILE and --uart-in FILE: the software UART's bytes to and from files.
bool isUartOption(const char* word) { return std::strcmp(word, "--uart-out") == 0 || std::strcmp(word, "--uart-in") == 0; }
// --realtime: runs are paced to the host clock from the start.
bool isRealTimeOption(const char* word) { return std::strcmp(word, "--realtime") == 0; }
// --chipmodel: the chip model switch is on from the start.
bool isChipModelOption(const char* word) { return std::strcmp(word, "--chipmodel") == 0; }

bool openUartFile(Simulator& sim, const char* option, const char* name) {
    return std::strcmp(option, "--uart-in") == 0 ? openUartInput(sim, name) : openUartOutput(sim, name);
}

// --max-run-seconds N: any run ends after N host seconds (for batch runs in CI, where a run
// without a count or a time would never end).
constexpr char maxRunSecondsOption[] = "--max-run-seconds";
constexpr unsigned long maxRunSecondsLimit = 1000000;

// --no-translate: the interpreter runs every instruction, without translated host code.
constexpr char noTranslateOption[] = "--no-translate";

// Options followed by a value of their own.
// --vcd FILE: the pins are recorded to FILE from the state after the start-up reset and load on.
constexpr char vcdOption[] = "--vcd";

// --junit FILE: a JUnit XML report of the assertions and expectations, kept up to date in FILE.
constexpr char junitOption[] = "--junit";

// --coverage FILE: the profile counts from the start, and its lcov tracefile goes to FILE when
// Kestrel ends.
constexpr char coverageOption[] = "--coverage";

// --help and --version: a summary of the options, or the version, and nothing else.
constexpr char helpOption[] = "--help";
constexpr char versionOption[] = "--version";

bool takesValue(const char* word) {
    return isUartOption(word) || std::strcmp(word, maxRunSecondsOption) == 0 || std::strcmp(word, vcdOption) == 0 ||
           std::strcmp(word, junitOption) == 0 || std::strcmp(word, coverageOption) == 0;
}

// The seconds of --max-run-seconds; 0 when the value is no whole number from 1 to the limit.
uint32_t maxRunSeconds(const char* value) {
    char* end = nullptr;
    unsigned long seconds = value && value[0] >= '0' && value[0] <= '9' ? std::strtoul(value, &end, 10) : 0;
    if (seconds == 0 || seconds > maxRunSecondsLimit || *end != '\0') return 0;
    return static_cast<uint32_t>(seconds);
}

// Whether the file at path could be written: one that is there may be, or a new one made in its
// directory. (What is no regular file is refused before.)
bool canCreateIn(const std::string& path) {
    if (fileKind(path) == FileKind::Regular) return access(path.c_str(), W_OK) == 0;
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return access(directory.c_str(), W_OK | X_OK) == 0;
}

// --dap (main.cpp): the debug adapter, alone on the command line.
bool isKnownOption(const char* word) {
    return takesValue(word) || std::strcmp(word, noTranslateOption) == 0 || isRealTimeOption(word) ||
           isChipModelOption(word) || std::strcmp(word, helpOption) == 0 || std::strcmp(word, versionOption) == 0 ||
           std::strcmp(word, "--dap") == 0;
}

constexpr char usageText[] =
    "Usage: kestrel [options] [-script] [file]\n"
    "Simulates and debugs PIC16F84A programs (Intel HEX, COD or picfile). On a terminal it is\n"
    "interactive; with standard input from a pipe or a file each line is a command (batch mode).\n"
    "\n"
    "  file                 the program to load after the start-up reset\n"
    "  -script              runs the commands of the file script, after the reset and the load\n"
    "  /none                the plain console only, no window layouts\n"
    "  /vga                 no layouts 132 columns wide\n"
    "  --uart-out FILE      the bytes the soft UART receives to FILE (\"-\": standard output)\n"
    "  --uart-in FILE       bytes for the soft UART to send to the program, from FILE\n"
    "  --realtime           runs paced to the host clock from the start\n"
    "  --chipmodel          the chip model switch on from the start\n"
    "  --vcd FILE           records the pins to FILE from the start\n"
    "  --max-run-seconds N  every run command ends after N host seconds (1 to 1000000)\n"
    "  --no-translate       runs without translated host code\n"
    "  --junit FILE         a JUnit XML report of the assertions and expectations to FILE\n"
    "  --coverage FILE      an lcov tracefile of the whole session's profile to FILE\n"
    "  --help               this summary\n"
    "  --version            the version\n"
    "\n"
    "Exit status: 0 when no assertion or expectation failed, 1 when one did (or output was lost),\n"
    "2 for a bad start-up option, 124 when a run reached --max-run-seconds, N after exit N.\n";

}  // namespace

int startInformation(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (takesValue(argv[i])) {
            ++i;
            continue;
        }
        if (std::strcmp(argv[i], helpOption) == 0) {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], versionOption) == 0) {
            std::fputs("kestrel " KESTREL_VERSION "\n", stdout);
            return 0;
        }
    }
    return -1;
}

const char usageHint[] = "Try kestrel --help for the options.";

std::string startOptionError(int argc, char** argv, bool terminal) {
    char text[Simulator::pathSize + 128];
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // "-name" runs the script name, so "--name" runs "-name" when there is such a file; any
        // other word of two dashes is an option Kestrel does not have, most likely mistyped.
        if (a[0] == '-' && a[1] == '-' && !isKnownOption(a) && access(a + 1, F_OK) != 0) {
            std::snprintf(text, sizeof text, "unknown option %s", a);
            return text;
        }
        if (!takesValue(a)) continue;
        const char* value = i + 1 < argc ? argv[++i] : nullptr;
        if (std::strcmp(a, maxRunSecondsOption) == 0) {
            if (maxRunSeconds(value) != 0) continue;
            std::snprintf(text, sizeof text, "%s needs a number of seconds from 1 to %lu", a, maxRunSecondsLimit);
            return text;
        }
        if (!value) {
            std::snprintf(text, sizeof text, "%s needs a file name", a);
            return text;
        }
        if (std::strcmp(a, "--uart-in") == 0) {
            std::FILE* f = openRegularFile(value);
            if (f) {
                std::fclose(f);
                continue;
            }
            std::snprintf(text, sizeof text, "cannot open soft UART input file %s%s", value,
                          openFailureReason(errno).c_str());
            return text;
        }
        if (std::strcmp(a, "--uart-out") == 0 && std::strcmp(value, "-") == 0) {
            if (!terminal) continue;
            return "--uart-out -: standard output is the terminal";
        }
        std::string target = linkTarget(value);
        if (target.empty() || fileKind(target) == FileKind::Other || !canCreateIn(target)) {
            std::snprintf(text, sizeof text, "%s %s%s",
                          std::strcmp(a, vcdOption) == 0     ? "unable to create"
                          : std::strcmp(a, junitOption) == 0 ? "cannot create JUnit report file"
                          : std::strcmp(a, coverageOption) == 0 ? "cannot create coverage file"
                                                             : "cannot create soft UART output file",
                          value, openFailureReason(errno).c_str());
            return text;
        }
        // A start-up option asks no question: only a recording is replaced.
        if (std::strcmp(a, vcdOption) == 0 && fileKind(target) == FileKind::Regular && !isVcdRecording(value)) {
            std::snprintf(text, sizeof text, "%s %s already exists and is not a VCD recording", a, value);
            return text;
        }
    }
    return {};
}

bool startUp(Simulator& sim, int argc, char** argv) {
    formHelpFilePath(sim);
    probeScreenModes(sim);

    // Options first, wherever they stand; then scripts in order; the first plain word is the file.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (takesValue(a)) {
            ++i;
            continue;
        }
        if (std::strcmp(a, noTranslateOption) == 0) sim.cpu.translate = false;
        if (isRealTimeOption(a)) {
            sim.clock.realTime.on = true;
            updateClockMasks(sim);
            continue;
        }
        if (isChipModelOption(a)) {
            setChipModel(sim, true);
            continue;
        }
        if (!isOption(a)) continue;
        if (equalNoCase(a + 1, "none") == 0) {
            sim.screen.vesaTextMode = 0;
            sim.screen.vgaFiftyLines = false;
            sim.screen.wideAllowed = sim.screen.tallAllowed = false;
        } else if (equalNoCase(a + 1, "vga") == 0) {
            sim.screen.vesaTextMode = 0;
            sim.screen.wideAllowed = false;
        }
    }

    chooseScreenMode(sim);
    sim.console.clearRows(sim.console.height);
    printBanner(sim);

    // The values were checked before: a file that still cannot be had ends the start-up.
    const char* file = nullptr;
    const char* vcdFile = nullptr;
    bool filesOpen = true;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* value = takesValue(a) && i + 1 < argc ? argv[++i] : nullptr;
        if (isUartOption(a)) {
            filesOpen = value && openUartFile(sim, a, value) && filesOpen;
            continue;
        }
        if (std::strcmp(a, maxRunSecondsOption) == 0) {
            sim.clock.maxRunSeconds = maxRunSeconds(value);
            continue;
        }
        if (std::strcmp(a, vcdOption) == 0) {
            vcdFile = value;
            continue;
        }
        if (std::strcmp(a, junitOption) == 0) {
            sim.firmwareTests.junitFile = value;
            continue;
        }
        if (std::strcmp(a, coverageOption) == 0) {
            sim.profile.on = true;
            continue;
        }
        if (std::strcmp(a, noTranslateOption) == 0) continue;
        if (isOption(a) || isRealTimeOption(a) || isChipModelOption(a)) continue;
        if (std::strcmp(a, helpOption) == 0 || std::strcmp(a, versionOption) == 0) continue;
        if (a[0] == '-') {
            sim.line.set(a + 1);
            skipBlanks(sim.line);
            cmdInput(sim, -1);
        } else if (!file) {
            file = a;
        }
    }
    if (!filesOpen) return false;
    if (file) {
        std::snprintf(sim.fileName.data(), sim.fileName.size(), "%s", file);
        sim.line.set("");
    }

    resetInternal(sim);
    if (sim.fileName[0] != '\0') loadInternal(sim);
    return !vcdFile || vcdStart(sim, vcdFile);
}

bool dispatchLine(Simulator& sim) {
    sim.line.pos = 0;
    skipBlanks(sim.line);
    if (sim.line.atEnd()) return true;
    int row = findCommand(sim.line);
    if (row < 0) {
        parseError(sim, "command?");
        return true;
    }
    commandTable[row].handler(sim, row);
    return commandTable[row].code != code::Quit && !sim.firmwareTests.exitAsked;
}

void runCommandLoop(Simulator& sim) {
    for (;;) {
        refreshWindows(sim);
        sim.platform.present();
        readLine(sim, ">", sim.line.text);
        if (sim.console.endOfInput) return;
        if (!dispatchLine(sim)) return;
    }
}

void shutdown(Simulator& sim) {
    vcdStop(sim);
    closeUartOutput(sim);
    restoreTextMode(sim);
    sim.console.closeLog();
    sim.console.closeScript();
    sim.platform.present();
}

int runKestrel(Simulator& sim, int argc, char** argv) {
    // A mistyped option would leave a batch run without what it asked for (a run that never
    // ends without its time limit): nothing runs.
    std::string error = startOptionError(argc, argv, !sim.platform.linesMode());
    if (!error.empty()) {
        sim.console.printf("%s\n", error.c_str());
        sim.platform.present();
        if (error.rfind("unknown option", 0) == 0) std::fprintf(stderr, "kestrel: %s\n%s\n", error.c_str(), usageHint);
        return 2;
    }
    bool started = startUp(sim, argc, argv);
    if (started) {
        // The report is there from the start, and complete after every result, whenever Kestrel ends.
        writeJunitReport(sim);
        runCommandLoop(sim);
        writeJunitReport(sim);
    }
    // The last --coverage names the file; one that could not be written fails the session.
    const char* coverageFile = nullptr;
    for (int i = 1; i + 1 < argc; ++i)
        if (takesValue(argv[i])) {
            if (std::strcmp(argv[i], coverageOption) == 0) coverageFile = argv[i + 1];
            ++i;
        }
    bool coverageLost = started && coverageFile && !writeCoverage(sim, coverageFile);
    shutdown(sim);
    if (!started) return 2;
    int status = testExitStatus(sim);
    // Serial output that did not reach its file, or a report that did not, is a failed session, as
    // a lost transcript is.
    if (status == 0 && (uartOutputLost(sim) || sim.firmwareTests.junitFailed || coverageLost)) status = 1;
    return status;
}

}  // namespace kestrel

// One Simulator on the headless platform for a fuzz target, and the input as an open file; for the
// targets that write files or run the processor: a private working directory, files carried in the
// input, and runs cut short so that every input ends in milliseconds.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless_platform.h"
#include "runctl/run_session.h"
#include "shell/simulator.h"

namespace kestrel::fuzz {

struct FuzzSession {
    HeadlessPlatform platform;
    Simulator sim{platform};
};

// The input as a read-only stream; an empty input is an empty temporary file.
inline std::FILE* openInput(const uint8_t* data, size_t size) {
    if (size == 0) return std::tmpfile();
    return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

// --- The working directory.

namespace detail {
inline int removeEntry(const char* path, const struct stat*, int, struct FTW* ftw) {
    if (ftw->level > 0) std::remove(path);
    return 0;
}
inline std::string& workDirectoryName() {
    static std::string name;
    return name;
}
inline void removeWorkDirectory() {
    const std::string& dir = workDirectoryName();
    if (dir.empty()) return;
    nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    rmdir(dir.c_str());
}
}  // namespace detail

// A directory of this process's own under /tmp, made at the first call. Standard output, which
// "-" names in some options, goes to /dev/null from then on.
inline const std::string& workDirectory() {
    std::string& dir = detail::workDirectoryName();
    if (dir.empty()) {
        char name[] = "/tmp/kestrel-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        dir = name;
        std::atexit(detail::removeWorkDirectory);
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    }
    return dir;
}

// Held for one input: the working directory is the current directory meanwhile, so that every
// file named in the input is made there, and the fuzzer's own relative paths hold again after.
class InWorkDirectory {
public:
    explicit InWorkDirectory(bool clear = false) : saved(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        const std::string& dir = workDirectory();
        if (saved < 0 || chdir(dir.c_str()) != 0) std::abort();
        // Everything the last input left.
        if (clear) nftw(dir.c_str(), detail::removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    ~InWorkDirectory() {
        if (fchdir(saved) != 0) std::abort();
        close(saved);
    }
    InWorkDirectory(const InWorkDirectory&) = delete;
    InWorkDirectory& operator=(const InWorkDirectory&) = delete;

private:
    int saved;
};

inline void writeFile(const std::string& name, const void* data, size_t size) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Text from the input names files in the working directory only.
inline std::string withoutSlashes(std::string text) {
    for (char& c : text)
        if (c == '/') c = '_';
    return text;
}

inline std::vector<std::string> splitLines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < size) {
        size_t end = start;
        while (end < size && data[end] != '\n') ++end;
        lines.emplace_back(reinterpret_cast<const char*>(data) + start, end - start);
        start = end + 1;
    }
    return lines;
}

// Lines from "<<name" up to ">>" (or the end) become the file name in the working directory, each
// ended by a line feed; the other lines are returned in order.
inline std::vector<std::string> takeFiles(const std::vector<std::string>& lines) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, 2, "<<") != 0) {
            rest.push_back(lines[i]);
            continue;
        }
        std::string name = withoutSlashes(lines[i].substr(2));
        std::string contents;
        for (++i; i < lines.size() && lines[i] != ">>"; ++i) contents += lines[i] + "\n";
        if (!name.empty()) writeFile(name, contents.data(), contents.size());
    }
    return rest;
}

// --- Bounded runs.

// The headless platform whose virtual clock moves a number of ticks at the start of every run,
// which a run's time= limit and the watched registers count. A wait for a key that was not queued
// finds the keyboard gone, so that no pager or viewer waits for ever.
class FuzzPlatform : public HeadlessPlatform {
public:
    FuzzPlatform() { keyWhenEmpty = key::EndOfInput; }
    uint32_t ticksPerRun = 0;
    void beginRun() override { advanceTicks(ticksPerRun); }
};

// What may still run: instruction cycles and runs. A run is cut to the cycles left; once either
// is spent the command in progress is asked to stop, as Ctrl-C would.
struct RunBudget {
    uint64_t cyclesLeft = 0;
    int runsLeft = 0;
};

inline RunBudget& runBudget() {
    static RunBudget budget;
    return budget;
}

// Sets what may run from now on.
inline void allowRuns(uint64_t cycles, int runs) { runBudget() = RunBudget{cycles, runs}; }

// Puts the budget's hooks around the run session's own.
inline void boundRuns(Simulator& sim) {
    sim.hooks.runStarting = [](Machine& m) {
        RunBudget& budget = runBudget();
        RunControl& run = m.run;
        if (budget.cyclesLeft == 0 || budget.runsLeft <= 0) {
            run.cycleLimit = 1;
            simulatorOf(m).platform.events.requestStop();
        } else if (run.cycleLimit == 0 || run.cycleLimit > budget.cyclesLeft) {
            run.cycleLimit = budget.cyclesLeft;
        }
        beginRunSession(simulatorOf(m));
    };
    sim.hooks.runEnding = [](Machine& m) {
        endRunSession(simulatorOf(m));
        RunBudget& budget = runBudget();
        budget.cyclesLeft -= m.run.runCycles < budget.cyclesLeft ? m.run.runCycles : budget.cyclesLeft;
        --budget.runsLeft;
        if (budget.cyclesLeft == 0 || budget.runsLeft <= 0) simulatorOf(m).platform.events.requestStop();
    };
}

}  // namespace kestrel::fuzz

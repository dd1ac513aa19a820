// profile counts the executions and cycles of each program address and reports them by address,
// by routine and by source line; coverage writes them as an lcov tracefile.
#include "runctl/profile_commands.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_writing.h"
#include "inspect/line_map.h"
#include "inspect/symbols.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// Longer reports are cut to this many rows, and keepTop then prints how many there were.
constexpr size_t topRows = 20;

// What a row of a report adds up.
struct Tally {
    uint64_t executions = 0;
    uint64_t cycles = 0;
    // Kept apart from cycles because the skip counts are worked out as cycles minus executions,
    // which entry cycles would falsify.
    uint64_t interruptCycles = 0;
    // The sort key of keepTop and the numerator of the share column.
    uint64_t all() const { return cycles + interruptCycles; }
};

// The total that the shares are taken of. Sleep cycles belong to no address, so after a run that
// slept the shares of the rows add up to less than 100%.
uint64_t countedCycles(const ExecutionProfile& p) {
    uint64_t sum = p.sleepCycles;
    for (int a = 0; a < programWords; ++a) sum += p.cycles[a] + p.interruptCycles[a];
    return sum;
}

// The labels in address order, one a place (the first in table order names it).
std::vector<std::pair<uint16_t, std::string>> labelsInOrder(const SymbolTable& table) {
    // The map sorts by address, which the binary search in routineOf relies on. Without a symbol
    // store the result is empty, and routineOf then gives -1 for each address.
    std::map<uint16_t, std::string> byAddress;
    if (table.store)
        for (int r = 0; r < table.count; ++r) {
            uint16_t value = (*table.store)[r].value;
            // Constants are left out because their values are not places in the program, even when
            // the number would fit an address.
            if (!table.constant[r] && value < programWords && !byAddress.count(value))
                byAddress.emplace(value, std::string(symbolName(table, r)));
        }
    return {byAddress.begin(), byAddress.end()};
}

// The index of the last label at or before address; -1 before the first.
int routineOf(const std::vector<std::pair<uint16_t, std::string>>& labels, uint16_t address) {
    // Finds the first label beyond the address and steps back one. With labels at 0x000 and 0x010,
    // address 0x00F gives index 0 and 0x010 gives index 1.
    auto after = std::upper_bound(labels.begin(), labels.end(), address,
                                  [](uint16_t a, const auto& label) { return a < label.first; });
    return static_cast<int>(after - labels.begin()) - 1;
}

std::string labelPlusOffset(const std::vector<std::pair<uint16_t, std::string>>& labels, uint16_t address) {
    int r = routineOf(labels, address);
    if (r < 0) return "";
    std::string text = labels[r].second;
    // The offset is in decimal although addresses print in hex: 0x01A after a label at 0x010 shows
    // as the name with +10. At the label itself the name stands alone.
    if (address != labels[r].first) {
        text += '+';
        text += std::to_string(address - labels[r].first);
    }
    return text;
}

std::string shareText(uint64_t part, uint64_t total) {
    char text[16];
    // A total of zero gives 0.0% instead of a division by zero. One cycle of three gives 33.3%,
    // padded so that the column lines up.
    std::snprintf(text, sizeof text, "%5.1f%%", total == 0 ? 0.0 : 100.0 * static_cast<double>(part) / total);
    return text;
}

// total comes from countedCycles, so the interrupt entries and the sleep cycles named here are
// parts of it, not additions to it.
void printHeadline(Simulator& sim, uint64_t total) {
    const ExecutionProfile& p = sim.profile;
    uint64_t entries = 0;
    for (uint64_t c : p.interruptCycles) entries += c;
    sim.console.printf("Profile %s: %" PRIu64 " cycles counted, %" PRIu64 " of them interrupt entries, %" PRIu64
                       " asleep\n",
                       p.on ? "ON" : "OFF", total, entries, p.sleepCycles);
}

// The rows, most cycles first (the first of equals first), at most topRows of them.
template <typename Row>
void keepTop(std::vector<Row>& rows, Simulator& sim) {
    // A stable sort keeps the order in which the callers built their rows: by address, by label
    // place, or by file and line.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.tally.all() > b.tally.all(); });
    // The note has to come before the resize, while rows.size() still tells the full number.
    if (rows.size() > topRows) {
        sim.console.printf("The %zu of %zu with the most cycles:\n", topRows, rows.size());
        rows.resize(topRows);
    }
}

std::string tallyColumns(const Tally& t, uint64_t total) {
    char text[80];
    // The widths match the headings that the three reports print. Three 20-digit counts, the
    // blanks and a share of 100.0% take 69 characters, so the buffer holds the largest values.
    std::snprintf(text, sizeof text, "%11" PRIu64 " %11" PRIu64 " %10" PRIu64 " %s", t.executions, t.cycles,
                  t.interruptCycles, shareText(t.all(), total).c_str());
    return text;
}

void printByAddress(Simulator& sim, uint64_t total) {
    const ExecutionProfile& p = sim.profile;
    struct Row {
        uint16_t address;
        Tally tally;
    };
    std::vector<Row> rows;
    // An address with interrupt entry cycles but no execution still gets a row, so its cycles are
    // not lost from the report.
    for (int a = 0; a < programWords; ++a)
        if (p.executions[a] != 0 || p.interruptCycles[a] != 0)
            rows.push_back({static_cast<uint16_t>(a), {p.executions[a], p.cycles[a], p.interruptCycles[a]}});
    if (rows.empty()) {
        sim.console.print("No instruction counted\n");
        return;
    }
    keepTop(rows, sim);
    const auto labels = labelsInOrder(sim.symbols);
    sim.console.print(
        "Addr  Label+offset         Source               Executions      Cycles  Int.entry  Share  Skipped\n");
    for (const Row& row : rows) {
        std::string source = positionText(sim.lineMap, lineAt(sim.lineMap, row.address));
        char text[160];
        // Both the label and the source are padded and cut to 20 characters, which keeps the
        // number columns in place and the text well within the buffer.
        std::snprintf(text, sizeof text, "%04X  %-20.20s %-20.20s", row.address,
                      labelPlusOffset(labels, row.address).c_str(), source.c_str());
        std::string line = text + tallyColumns(row.tally, total);
        // A skip instruction takes one cycle, and two when it skips, so the surplus of cycles over
        // executions is the number of skips: 10 executions in 13 cycles mean 3. Other instructions
        // leave the column empty.
        if (isSkipInstruction(sim.cpu.program[row.address]))
            line += "  " + std::to_string(row.tally.cycles - row.tally.executions);
        line += '\n';
        sim.console.print(line.c_str());
    }
}

// Charges each program address to the nearest label at or before it. A routine therefore reaches
// up to the next label, and a label inside a routine splits it into two rows.
void printByLabel(Simulator& sim, uint64_t total) {
    const ExecutionProfile& p = sim.profile;
    const auto labels = labelsInOrder(sim.symbols);
    struct Row {
        std::string name;
        Tally tally;
    };
    // Row 0 takes the addresses before the first label, and label i has row i + 1. The -1 of
    // routineOf thus lands on row 0 without a special case.
    std::vector<Row> rows(labels.size() + 1);
    rows[0].name = "(before any label)";
    for (size_t i = 0; i < labels.size(); ++i) rows[i + 1].name = labels[i].second;
    for (int a = 0; a < programWords; ++a) {
        Tally& t = rows[routineOf(labels, static_cast<uint16_t>(a)) + 1].tally;
        t.executions += p.executions[a];
        t.cycles += p.cycles[a];
        t.interruptCycles += p.interruptCycles[a];
    }
    // Empty rows may go only now: while the addresses are being added up, a row's index has to
    // match its label's. It also drops the row for addresses before the labels when nothing ran
    // there.
    std::erase_if(rows, [](const Row& r) { return r.tally.executions == 0 && r.tally.interruptCycles == 0; });
    if (rows.empty()) {
        sim.console.print("No instruction counted\n");
        return;
    }
    // Executions here are summed over all words of the routine, so they count instructions run,
    // not calls.
    keepTop(rows, sim);
    sim.console.print("Routine                          Executions      Cycles  Int.entry  Share\n");
    for (const Row& row : rows) {
        char text[64];
        std::snprintf(text, sizeof text, "%-32.32s", row.name.c_str());
        std::string line = text + tallyColumns(row.tally, total) + '\n';
        sim.console.print(line.c_str());
    }
}

// A line's executions are those of its word that ran most often (all of them, for a line of one
// word); its cycles are all its words'.
std::map<std::pair<uint16_t, uint16_t>, Tally> tallyByLine(const Simulator& sim) {
    const ExecutionProfile& p = sim.profile;
    // Keyed by file and then line, so walking the map gives source order, which keepTop preserves
    // between lines of equal cycles.
    std::map<std::pair<uint16_t, uint16_t>, Tally> lines;
    for (int a = 0; a < programWords; ++a) {
        SourcePosition at = sim.lineMap.byAddress[a];
        // Words without a known source position are passed over, so the cycles of the lines can
        // add up to less than the headline's total.
        if (!at.known()) continue;
        Tally& t = lines[{at.file, at.line}];
        // The maximum keeps a line from being counted once per word: two words that ran 5 and 3
        // times give 5 executions, while their cycles are added.
        t.executions = std::max(t.executions, p.executions[a]);
        t.cycles += p.cycles[a];
        t.interruptCycles += p.interruptCycles[a];
    }
    return lines;
}

void printByLine(Simulator& sim, uint64_t total) {
    if (!hasSourceLines(sim.lineMap)) {
        sim.console.print("no source lines in the program\n");
        return;
    }
    struct Row {
        SourcePosition at;
        Tally tally;
    };
    std::vector<Row> rows;
    // Lines that have code but never ran are in the map with zero counts; they matter to the
    // coverage file and are left out here.
    for (const auto& [key, tally] : tallyByLine(sim))
        if (tally.executions != 0 || tally.interruptCycles != 0) rows.push_back({{key.first, key.second}, tally});
    if (rows.empty()) {
        sim.console.print("No instruction counted\n");
        return;
    }
    keepTop(rows, sim);
    sim.console.print("Source                           Executions      Cycles  Int.entry  Share\n");
    for (const Row& row : rows) {
        char text[64];
        std::snprintf(text, sizeof text, "%-32.32s", positionText(sim.lineMap, row.at).c_str());
        std::string line = text + tallyColumns(row.tally, total) + '\n';
        sim.console.print(line.c_str());
    }
}

}  // namespace

// profile [ON | OFF | CLEAR | LABELS | LINES]
void cmdProfile(Simulator& sim, int) {
    // Without a word the report is by address. The ON, OFF and CLEAR forms print only their own
    // answer, and the two remaining forms print the headline before their table.
    CommandLine& line = sim.line;
    ExecutionProfile& p = sim.profile;
    char word[CommandLine::size];
    // Remembered so that an unknown word can be pointed at after nextToken has moved past it.
    uint16_t start = line.pos;
    if (!nextToken(line, word)) {
        printHeadline(sim, countedCycles(p));
        printByAddress(sim, countedCycles(p));
        return;
    }
    skipBlanks(line);
    // Further text is refused before the word is acted on, so a mistyped CLEAR with something
    // behind it leaves the counts alone.
    if (!line.atEnd()) {
        parseError(sim, "syntax?");
        return;
    }
    if (equalNoCase(word, "ON") == 0) {
        // Counting goes on from the counts already there; only CLEAR empties them, and it leaves
        // the ON or OFF state as it was.
        p.on = true;
        sim.console.print("Profile ON\n");
    } else if (equalNoCase(word, "OFF") == 0) {
        p.on = false;
        sim.console.print("Profile OFF, the counts kept\n");
    } else if (equalNoCase(word, "CLEAR") == 0) {
        p.clear();
        sim.console.printf("Profile %s, the counts cleared\n", p.on ? "ON" : "OFF");
    } else if (equalNoCase(word, "LABELS") == 0) {
        printHeadline(sim, countedCycles(p));
        printByLabel(sim, countedCycles(p));
    } else if (equalNoCase(word, "LINES") == 0) {
        printHeadline(sim, countedCycles(p));
        printByLine(sim, countedCycles(p));
    } else {
        // Goes back to the first character of the unknown word, past the blanks before it, so that
        // the error is raised at that place.
        line.pos = start;
        skipBlanks(line);
        parseError(sim, "syntax?");
    }
}

namespace {

// True means that the message has been printed and the caller has only to return.
bool saysNoSourceLines(Simulator& sim) {
    if (hasSourceLines(sim.lineMap)) return false;
    sim.console.print("no source lines in the program: no coverage written\n");
    return true;
}

}  // namespace

bool writeCoverage(Simulator& sim, const char* name) {
    const LineMap& map = sim.lineMap;
    // Tested here as well as in cmdCoverage, because this function can be called without the
    // command.
    if (saysNoSourceLines(sim)) return false;
    const ExecutionProfile& p = sim.profile;
    const auto lines = tallyByLine(sim);
    // The whole tracefile is put together in memory first, so the output file is opened only once
    // its contents are complete.
    std::string text;
    uint64_t linesFound = 0, linesHit = 0, branchesFound = 0, branchesHit = 0;
    for (size_t f = 0; f < map.files.size(); ++f) {
        // Files that gave no code get no record. The size test comes first because codeLines is
        // not assumed to be as long as files.
        if (f >= map.codeLines.size() || map.codeLines[f].empty()) continue;
        const SourceFile& file = map.files[f];
        // Absolute, so that a report can be made from anywhere.
        std::error_code error;
        std::filesystem::path path = std::filesystem::absolute(file.found ? file.path : file.name, error);
        // When no absolute path can be formed, the record falls back to the name as the line map
        // has it.
        std::string record = "TN:\nSF:" + (error ? file.name : path.lexically_normal().string()) + "\n";
        std::string branches;
        uint64_t found = 0, hit = 0, brFound = 0, brHit = 0;
        for (const CodeLine& code : map.codeLines[f]) {
            auto at = lines.find({static_cast<uint16_t>(f), code.line});
            // A code line with no entry in the tally is written with a count of 0, so it still
            // counts as found but not hit.
            uint64_t count = at == lines.end() ? 0 : at->second.executions;
            record += "DA:" + std::to_string(code.line) + "," + std::to_string(count) + "\n";
            ++found;
            hit += count != 0;
            // Each skip instruction of the line is a block of two branches: on, and skipped.
            int block = 0;
            // The whole program is searched for each line because its words need not be adjacent.
            // Blocks are numbered in address order, which keeps their numbers the same from one
            // run to the next.
            for (int a = 0; a < programWords; ++a) {
                if (!(map.byAddress[a] == SourcePosition{static_cast<uint16_t>(f), code.line}) ||
                    !isSkipInstruction(sim.cpu.program[a]))
                    continue;
                // With 10 executions in 13 cycles, skipped is 3 and on is 7. Interrupt entry
                // cycles are not in p.cycles and so do not disturb this.
                uint64_t skipped = p.cycles[a] - p.executions[a], on = p.executions[a] - skipped;
                const uint64_t outcomes[2] = {on, skipped};
                for (int branch = 0; branch < 2; ++branch) {
                    uint64_t taken = outcomes[branch];
                    branches += "BRDA:" + std::to_string(code.line) + "," + std::to_string(block) + "," +
                                std::to_string(branch) + ",";
                    // In lcov a dash means that the instruction was never reached, whereas 0 means
                    // that it ran but never went this way.
                    branches += p.executions[a] == 0 ? std::string("-") : std::to_string(taken);
                    branches += "\n";
                    ++brFound;
                    brHit += taken != 0;
                }
                ++block;
            }
        }
        // Collected separately so that all the line entries of a record stand before its branch
        // entries.
        record += branches;
        record += "BRF:" + std::to_string(brFound) + "\nBRH:" + std::to_string(brHit) + "\n";
        record += "LF:" + std::to_string(found) + "\nLH:" + std::to_string(hit) + "\nend_of_record\n";
        text += record;
        linesFound += found;
        linesHit += hit;
        branchesFound += brFound;
        branchesHit += brHit;
    }
    OutputFile out(sim, name);
    // A failure here or in finish returns before the summary, which is printed only for a file
    // that was completed.
    if (!out.create()) return false;
    out.write(text.data(), text.size());
    if (!out.finish()) return false;
    sim.console.printf("Coverage written to %s: %" PRIu64 " of %" PRIu64 " lines, %" PRIu64 " of %" PRIu64
                       " branches\n",
                       name, linesHit, linesFound, branchesHit, branchesFound);
    return true;
}

// coverage FILE
void cmdCoverage(Simulator& sim, int) {
    char name[CommandLine::size];
    // A token can be present and still be empty, and an empty file name is refused like a missing
    // one.
    if (!nextToken(sim.line, name) || name[0] == '\0') {
        parseError(sim, "name?");
        return;
    }
    // Nothing is asked about a file that would not be written.
    if (saysNoSourceLines(sim) || !OverwriteConfirmation{sim}.granted(name)) return;
    writeCoverage(sim, name);
}

}  // namespace kestrel

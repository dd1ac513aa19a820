/*
 * Links program words and source lines both ways: byAddress gives the line that made a word,
 * codeLines the words of each file's lines. The map is built by clearing it, adding files, adding
 * their code lines and then calling finishLineMap, because codeLineFrom searches by bisection.
 * files and codeLines grow together, so one index serves both.
 */
#include "inspect/line_map.h"

#include <algorithm>

#include "shell/command_line.h"

namespace kestrel {

void clearLineMap(LineMap& map) {
    map.files.clear();
    map.codeLines.clear();
    map.byAddress.fill(SourcePosition{});
    map.stepNoticeGiven = false;
}

void addSourceFile(LineMap& map, std::string name) {
    map.files.push_back(SourceFile{std::move(name), {}, false, false, {}});
    map.codeLines.emplace_back();
}

void addCodeLine(LineMap& map, uint16_t file, uint16_t line, uint16_t address) {
    if (file >= map.files.size() || map.files[file].name.empty() || line == 0 || address >= programWords) return;
    // The same word may be listed more than once; the first line that made it is kept.
    if (!map.byAddress[address].known()) map.byAddress[address] = SourcePosition{file, line};
    // Kept even when byAddress names another line for the word, so a line can lead to an address
    // whose lineAt is a different line.
    map.codeLines[file].push_back(CodeLine{line, address});
}

void finishLineMap(LineMap& map) {
    for (auto& lines : map.codeLines) {
        // By line, the lowest address first; then one entry per line.
        std::sort(lines.begin(), lines.end(), [](const CodeLine& a, const CodeLine& b) {
            return a.line != b.line ? a.line < b.line : a.address < b.address;
        });
        lines.erase(std::unique(lines.begin(), lines.end(),
                                [](const CodeLine& a, const CodeLine& b) { return a.line == b.line; }),
                    lines.end());
    }
}

bool hasSourceLines(const LineMap& map) {
    return std::any_of(map.codeLines.begin(), map.codeLines.end(), [](const auto& l) { return !l.empty(); });
}

SourcePosition lineAt(const LineMap& map, uint16_t address) { return map.byAddress[address % programWords]; }

bool codeLineFrom(const LineMap& map, uint16_t file, uint16_t line, CodeLine& found) {
    if (file >= map.codeLines.size()) return false;
    const auto& lines = map.codeLines[file];
    auto at = std::lower_bound(lines.begin(), lines.end(), line,
                               [](const CodeLine& c, uint16_t l) { return c.line < l; });
    if (at == lines.end()) return false;
    found = *at;
    return true;
}

std::string_view shownName(const SourceFile& file) {
    std::string_view name = file.name;
    size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

namespace {

bool sameFolded(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace

// Full names are tried over all files before last components, so a.inc finds the file of that name
// even when lib/a.inc was added earlier. Among equal matches the first added wins.
int findSourceFile(const LineMap& map, std::string_view name) {
    if (name.empty()) return -1;
    for (size_t f = 0; f < map.files.size(); ++f)
        if (sameFolded(map.files[f].name, name)) return static_cast<int>(f);
    for (size_t f = 0; f < map.files.size(); ++f)
        if (!map.files[f].name.empty() && sameFolded(shownName(map.files[f]), name)) return static_cast<int>(f);
    return -1;
}

std::string positionText(const LineMap& map, SourcePosition position) {
    if (!position.known() || position.file >= map.files.size()) return {};
    std::string text(shownName(map.files[position.file]));
    text += ':';
    text += std::to_string(position.line);
    return text;
}

// The last colon splits, so C:\x.asm:42 gives C:\x.asm and 42. The outputs are set only on
// success, and file points into text.
bool splitSourcePosition(std::string_view text, std::string_view& file, uint32_t& line) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
    uint32_t n = 0;
    for (char c : text.substr(colon + 1)) {
        if (c < '0' || c > '9') return false;
        n = std::min<uint32_t>(n * 10 + static_cast<uint32_t>(c - '0'), 65536);
    }
    file = text.substr(0, colon);
    line = n;
    return true;
}

// The pointer is into the map and lasts only while the file's lines are unchanged.
const std::string* lineText(const LineMap& map, SourcePosition position) {
    if (!position.known() || position.file >= map.files.size()) return nullptr;
    const SourceFile& file = map.files[position.file];
    if (!file.found || position.line == 0 || position.line > file.lines.size()) return nullptr;
    return &file.lines[position.line - 1];
}

}  // namespace kestrel

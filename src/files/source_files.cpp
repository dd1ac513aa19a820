/*
 * Reads the source files that a line map names and prints their lines beside program addresses.
 * Each file's text, whether it was found and whether its absence was reported are kept in its line
 * map entry, so the reading has to come before the printing. Display goes from an address to a
 * position, then to the text, which is appended with its tabs expanded.
 */
#include "files/source_files.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/regular_files.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// The lines of the file, without their line ends (a CR before the LF included).
bool readLines(const std::string& path, std::vector<std::string>& lines) {
    std::FILE* file = openRegularFile(path.c_str());
    if (!file) return false;
    lines.clear();
    std::string line;
    // Tells a last line without a line feed from the nothing that follows a final one: "a\nb" and
    // "a\nb\n" both give two lines. It also means line is not empty when back() is called below.
    bool pending = false;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(std::move(line));
            // A string that was moved from has no specified content, so it is emptied before
            // reuse.
            line.clear();
            pending = false;
            continue;
        }
        line += static_cast<char>(c);
        pending = true;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return false;
    if (pending) {
        if (line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return true;
}

}  // namespace

void readSourceFiles(LineMap& map, const std::string& codPath) {
    namespace fs = std::filesystem;
    const fs::path besideCod = fs::path(codPath).parent_path();
    for (SourceFile& file : map.files) {
        if (file.name.empty()) continue;
        const fs::path given(file.name);
        // The first candidate that can be read wins. Places beside the COD file come before the
        // name as given, which for a relative name depends on the current directory.
        std::vector<fs::path> candidates;
        if (given.is_relative()) candidates.push_back(besideCod / given);
        candidates.push_back(besideCod / std::string(shownName(file)));
        candidates.push_back(given);
        for (const fs::path& path : candidates) {
            file.found = readLines(path.string(), file.lines);
            if (file.found) {
                file.path = path.string();
                break;
            }
        }
        // A read that fails midway leaves lines behind; they must not pass for the file's text.
        if (!file.found) file.lines.clear();
    }
}

const std::string* sourceLineToShow(Simulator& sim, SourcePosition position) {
    if (!position.known() || position.file >= sim.lineMap.files.size()) return nullptr;
    SourceFile& file = sim.lineMap.files[position.file];
    // The flag limits the message to one for each file, however many of its lines are asked for.
    if (!file.found && !file.absenceNamed) {
        file.absenceNamed = true;
        sim.console.printf("source file %s not found\n", file.name.c_str());
    }
    return lineText(sim.lineMap, position);
}

void appendSourceText(std::string& out, const std::string& text) {
    const size_t start = out.size();
    for (char c : text) {
        // Tab stops count from where this text starts, not from the start of out: after "ab" a tab
        // adds 6 blanks, after 8 characters a full 8.
        if (c == '\t') out.append(8 - (out.size() - start) % 8, ' ');
        else out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    while (out.size() > start && out.back() == ' ') out.pop_back();
}

void printSourceLine(Simulator& sim, uint16_t address) {
    const SourcePosition position = lineAt(sim.lineMap, address);
    if (!position.known()) return;
    const std::string* text = sourceLineToShow(sim, position);
    std::string line = positionText(sim.lineMap, position);
    // When the text is missing or empty, the position is still printed alone.
    if (text && !text->empty()) {
        line += "  ";
        appendSourceText(line, *text);
        while (line.back() == ' ') line.pop_back();
    }
    line += '\n';
    sim.console.print(line.c_str());
}

}  // namespace kestrel

// dir: the entries of a directory that match a DOS-style pattern, four to a line.
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "screen/line_editor.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/platform.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

namespace fs = std::filesystem;

constexpr int namesPerLine = 4;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// "*" stands for any run of characters, "?" for one; letters match without regard to case.
bool wildcardMatch(const char* pattern, const char* name) {
    const char* star = nullptr;  // the last "*" seen, and where its run of the name ends so far
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern && (*pattern == '?' || upperAscii(*pattern) == upperAscii(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// As on DOS, a pattern ending in ".*" also takes names without an extension, so "*.*" takes all.
bool namePatternMatch(const std::string& pattern, const std::string& name) {
    if (wildcardMatch(pattern.c_str(), name.c_str())) return true;
    size_t n = pattern.size();
    if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*' && name.find('.') == std::string::npos)
        return wildcardMatch(pattern.substr(0, n - 2).c_str(), name.c_str());
    return false;
}

// Both separators are accepted; the file system's is "/".
std::string withSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

}  // namespace

void cmdDir(Simulator& sim, int) {
    Console& con = sim.console;
    std::string pattern = "*.*";
    char token[CommandLine::size];
    if (nextToken(sim.line, token) && token[0]) {
        pattern = withSlashes(token);
        bool endsInSeparator = isSeparator(pattern.back());
        std::error_code ec;
        if (fs::is_directory(pattern, ec)) {
            if (!endsInSeparator) pattern += '/';
            pattern += "*.*";
        } else if (endsInSeparator) {
            pattern += "*.*";
        }
    }
    size_t cut = pattern.find_last_of('/');
    std::string directory = cut == std::string::npos ? "." : pattern.substr(0, cut + 1);
    std::string namePattern = cut == std::string::npos ? pattern : pattern.substr(cut + 1);

    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    int shown = 0;
    int linesSincePause = 0;
    // A screenful: the command window's rows but the one the pause takes.
    const int linesPerScreen = con.height - 1;
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (!namePatternMatch(namePattern, name)) continue;
            if (linesSincePause == linesPerScreen) {
                con.print("Press any key to continue...");
                waitKey(sim);
                con.print("\n");
                linesSincePause = 0;
            }
            con.print(name.c_str());
            if (++shown % namesPerLine == 0) {
                con.print("\n");
                ++linesSincePause;
            } else {
                con.print(name.size() > 6 ? "\t" : "\t\t");
            }
            if (sim.platform.pollKey() >= 0 && sim.platform.readKey() == key::Esc) break;
        }
    }
    if (shown == 0) {
        con.print("No files\n");
        return;
    }
    if (shown % namesPerLine != 0) con.print("\n");
}

}  // namespace kestrel

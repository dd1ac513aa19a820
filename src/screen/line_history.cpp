#include "screen/line_history.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/regular_files.h"

namespace kestrel {

namespace {

// The state directory's file: XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
bool historyPath(LineHistory& history) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    int n;
    if (state && state[0] == '/') n = std::snprintf(history.path.data(), history.path.size(), "%s/kestrel/history", state);
    else if (home && home[0] == '/') n = std::snprintf(history.path.data(), history.path.size(), "%s/.local/state/kestrel/history", home);
    else n = -1;
    if (n < 0 || n >= static_cast<int>(history.path.size())) {
        history.path[0] = '\0';
        return false;
    }
    return true;
}

// Makes every directory above the file, as mkdir -p does, private to the user.
void makeDirectories(const char* file) {
    char dir[LineHistory::pathSize];
    std::snprintf(dir, sizeof dir, "%s", file);
    for (char* p = dir + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        mkdir(dir, 0700);
        *p = '/';
    }
}

void append(LineHistory& history, const char* line) {
    if (history.count == LineHistory::capacity) {
        for (int i = 1; i < history.count; ++i) history.lines[static_cast<size_t>(i - 1)] = history.lines[static_cast<size_t>(i)];
        --history.count;
    }
    std::snprintf(history.lines[static_cast<size_t>(history.count)].data(), LineHistory::lineSize, "%s", line);
    ++history.count;
}

// The newest lines only, so that the file does not grow without end; written beside it and put in
// its place whole.
void rewrite(const LineHistory& history) {
    char temporary[LineHistory::pathSize + 16];
    std::snprintf(temporary, sizeof temporary, "%s.%d.tmp", history.path.data(), static_cast<int>(getpid()));
    std::FILE* f = std::fopen(temporary, "wb");
    if (!f) return;
    bool ok = true;
    for (int i = 0; i < history.count; ++i)
        ok = std::fprintf(f, "%s\n", history.lines[static_cast<size_t>(i)].data()) >= 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temporary, history.path.data()) != 0) std::remove(temporary);
}

}  // namespace

void loadLineHistory(LineHistory& history) {
    if (history.loaded) return;
    history.loaded = true;
    if (!historyPath(history)) return;
    // Never a FIFO or a device, which could keep the prompt waiting.
    std::FILE* f = openRegularFile(history.path.data());
    if (!f) return;
    char line[LineHistory::lineSize];
    int read = 0;
    int n = 0;
    bool cut = false;  // the rest of a line longer than 127 characters is dropped
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n') {
            line[n] = '\0';
            if (n > 0) {
                append(history, line);
                ++read;
            }
            n = 0;
            cut = false;
        } else if (!cut) {
            if (c != '\r' && c != '\0') line[n++] = static_cast<char>(c);
            if (n == LineHistory::lineSize - 1) cut = true;
        }
    }
    // A last line without its line end (what a full disk or a crash leaves) is a line all the same.
    if (n > 0) {
        line[n] = '\0';
        append(history, line);
        ++read;
    }
    std::fclose(f);
    if (read > 2 * LineHistory::capacity) rewrite(history);
}

void rememberLine(LineHistory& history, const char* line) {
    if (line[0] == '\0') return;
    if (history.count > 0 && std::strcmp(history.fromNewest(0), line) == 0) return;
    append(history, line);
    // A line with a line break of its own (typed as Ctrl-J) would come back as two lines.
    if (history.path[0] == '\0' || std::strpbrk(line, "\r\n")) return;
    makeDirectories(history.path.data());
    if (fileKind(history.path.data()) == FileKind::Other) return;
    std::FILE* f = std::fopen(history.path.data(), "a+b");
    if (!f) return;
    // After a last line without its line end the new line starts on a line of its own.
    bool unended = std::fseek(f, -1, SEEK_END) == 0 && std::fgetc(f) != '\n';
    std::fseek(f, 0, SEEK_END);
    std::fprintf(f, unended ? "\n%s\n" : "%s\n", line);
    std::fclose(f);
}

}  // namespace kestrel

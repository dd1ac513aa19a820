// browse: a text file viewer that pages through the file and searches it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/regular_files.h"
#include "screen/line_editor.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/platform.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// A page is read from at most this many bytes, and a step back looks no further.
constexpr size_t pageBytes = 1920;
constexpr const char* header =
    "Find, Again, Esc to quit, cursor keys active: PgUp, PgDn, Home, End, Up, Down\n-----\n";

// Where the display row that starts at data[i] ends: past its line feed, or where the console
// wraps it. The console wraps as soon as the last column is written, so a line feed that follows
// a full row (carriage returns between them move nothing) belongs to that row. Tabs and carriage
// returns move the column as the console moves its cursor.
size_t rowEnd(const char* data, size_t n, size_t i, int width) {
    int column = 0;
    while (i < n) {
        char c = data[i++];
        if (c == '\n') return i;
        if (c == '\r') {
            column = 0;
            continue;
        }
        if (c == '\t') {
            do ++column;
            while (column % 8 != 7 && column < width - 1);
        }
        if (++column >= width) {
            size_t j = i;
            while (j < n && data[j] == '\r') ++j;
            return j < n && data[j] == '\n' ? j + 1 : i;
        }
    }
    return n;
}

struct Viewer {
    Simulator& sim;
    Console& con;
    BrowseState& state;
    std::FILE* file;
    int width;
    // The rows of a page: the command window's below the two of the header.
    int pageRows = std::max(1, con.height - 2);

    std::array<char, pageBytes> data{};
    std::array<char, pageBytes + 1> page{};    // the text of the page shown last
    uint32_t shownStart = 0;                   // where the page shown (or searched) last begins

    size_t readAt(uint32_t position, size_t count) {
        if (std::fseek(file, position, SEEK_SET) != 0) return 0;
        return std::fread(data.data(), 1, count, file);
    }

    uint32_t fileSize() {
        if (std::fseek(file, 0, SEEK_END) != 0) return 0;
        long size = std::ftell(file);
        return size < 0 ? 0 : static_cast<uint32_t>(std::min<long>(size, UINT32_MAX));
    }

    // Reads the page at the position into page and moves the position past it. False at the end.
    bool readPage() {
        size_t n = readAt(state.position, pageBytes);
        if (n == 0) return false;
        size_t end = 0;
        int rows = 0;
        while (rows < pageRows && end < n) {
            end = rowEnd(data.data(), n, end, width);
            ++rows;
        }
        size_t length = end;
        if (rows == pageRows && data[end - 1] == '\n') --length;
        // A NUL cannot stand in printed text; it shows as the blank it is on the PC screen.
        for (size_t i = 0; i < length; ++i) page[i] = data[i] == '\0' ? ' ' : data[i];
        page[length] = '\0';
        shownStart = state.position;
        state.position += static_cast<uint32_t>(end);
        return true;
    }

    // Moves the position to the start of the page of rows that end at it.
    void stepBack() {
        uint32_t position = state.position;
        uint32_t first = position > pageBytes ? position - static_cast<uint32_t>(pageBytes) : 0;
        size_t n = readAt(first, position - first);
        std::array<uint16_t, pageBytes + 1> starts{};
        size_t rows = 0;
        for (size_t i = 0; i < n; i = rowEnd(data.data(), n, i, width)) starts[rows++] = static_cast<uint16_t>(i);
        const size_t back = static_cast<size_t>(pageRows);
        state.position = first + (rows >= back ? starts[rows - back] : 0);
    }

    // Shows the page at the position; at the end of the file the page shown before stays.
    void show() {
        readPage();
        con.clearRows(con.height);
        con.moveCursor(0, 0);
        con.print(header);
        con.print(page.data());
    }

    static bool contains(const char* text, const char* upperNeedle) {
        size_t needle = std::strlen(upperNeedle);
        for (const char* p = text; *p; ++p) {
            size_t k = 0;
            while (k < needle && p[k] && upperAscii(p[k]) == upperNeedle[k]) ++k;
            if (k == needle) return true;
        }
        return false;
    }

    // Looks for the search text from the page after the one shown.
    void search() {
        char* text = state.searchText.data();
        if (!*text) {
            show();
            return;
        }
        for (char* p = text; *p; ++p) *p = upperAscii(*p);
        uint32_t from = state.position;
        while (readPage()) {
            if (contains(page.data(), text)) {
                state.position = shownStart;
                show();
                return;
            }
        }
        state.position = from;
        show();
        con.moveCursor(1, 6);
        con.print("text not found!");
    }

    void find() {
        con.clearRows(1);
        con.moveCursor(0, 0);
        char answer[CommandLine::size];
        readLine(sim, "Text? ", answer);
        std::memcpy(state.searchText.data(), answer, sizeof answer);
        search();
    }

    // Letters in upper case; an extended key as its scan code, so the cursor keys are letters.
    // Where keys cannot be read one by one (whole-line input with none waiting), the viewer is
    // left as with Esc.
    int nextKey() {
        if (con.endOfInput) return key::Esc;
        if (sim.platform.linesMode() && sim.platform.pollKey() < 0) return key::Esc;
        int k = waitKey(sim);
        if (k == key::EndOfInput) return key::Esc;
        if (k >= 0x100) return k - 0x100;
        return k >= 'a' && k <= 'z' ? k - 'a' + 'A' : k;
    }

    void run() {
        state.searchText[0] = '\0';
        show();
        for (;;) {
            switch (nextKey()) {
                case 'G':
                    state.position = 0;
                    show();
                    break;
                case 'O':
                    state.position = fileSize();
                    stepBack();
                    show();
                    break;
                case 'H':
                case 'I':
                    // Back to the page before the one shown.
                    state.position = shownStart;
                    if (state.position != 0) stepBack();
                    show();
                    break;
                case 'P':
                case 'Q': show(); break;
                case 'F': find(); break;
                case 'A': search(); break;
                case key::Esc:
                    state.position = shownStart;
                    con.moveCursor(24, 0);
                    con.print("\n");
                    return;
                default: break;
            }
        }
    }
};

}  // namespace

void cmdBrowse(Simulator& sim, int) {
    BrowseState& state = sim.browse;
    char token[CommandLine::size];
    bool named = nextToken(sim.line, token);
    const char* name = named ? token : state.fileName.data();
    std::FILE* f = *name ? openRegularFile(name) : nullptr;
    if (!f) {
        parseError(sim, ("name?" + (*name ? openFailureReason(errno) : std::string())).c_str());
        return;
    }
    if (named) {
        std::memcpy(state.fileName.data(), token, sizeof token);
        state.position = 0;
    }
    Viewer viewer{sim, sim.console, state, f, std::max<int>(sim.console.width, 1)};
    // A file that shrank since it was left is shown from its last page.
    if (state.position > viewer.fileSize()) {
        state.position = viewer.fileSize();
        viewer.stepBack();
    }
    viewer.shownStart = state.position;
    viewer.run();
    std::fclose(f);
}

}  // namespace kestrel

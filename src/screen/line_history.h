// The lines typed at the keyboard, recalled with Up and Down, kept from one run of Kestrel to the
// next in the user's state directory: $XDG_STATE_HOME/kestrel/history, or
// ~/.local/state/kestrel/history. Only the keyboard line editor uses it, so batch mode never reads
// or writes the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrel {

struct LineHistory {
    static constexpr int capacity = 100;
    static constexpr int lineSize = 128;
    static constexpr int pathSize = 4096;

    // Oldest first; a line is at most 127 characters.
    std::array<std::array<char, lineSize>, capacity> lines{};
    int count = 0;
    bool loaded = false;            // the file has been read (or there is none to read)
    std::array<char, pathSize> path{};  // empty: no file (no state or home directory)

    // The line index steps back from the newest: 0 is the newest.
    const char* fromNewest(int back) const { return lines[static_cast<std::size_t>(count - 1 - back)].data(); }
};

// Reads the file once, the first time the keyboard editor runs.
void loadLineHistory(LineHistory& history);
// Adds an accepted line, unless it is empty or repeats the newest one, and appends it to the file.
void rememberLine(LineHistory& history, const char* line);

}  // namespace kestrel

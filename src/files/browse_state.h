// What the file viewer keeps between two browse commands.
#pragma once

#include <array>
#include <cstdint>

#include "shell/command_line.h"

namespace kestrel {

struct BrowseState {
    std::array<char, CommandLine::size> fileName{};  // the last file browsed; empty before the first
    uint32_t position = 0;                           // start of the page shown when the viewer was left
    std::array<char, 128> searchText{};              // upper-cased, at most 127 characters
};

}  // namespace kestrel

// The runs the tests of the observers that record (the VCD, the oscilloscope) take a program
// through, with an input a stimulus drives: one long run of 20 000 instructions, the same cut into
// runs of other lengths, and runs with back between them.
#pragma once

#include <string>
#include <vector>

namespace kestrel::test::recordedRuns {

// RB1 high for 13 cycles, low for 21, again and again.
inline const char* const wave = "periodic RB1\n0 1\n13 0\n21 1\n";
inline const std::vector<std::string> whole = {"execute 4E20"};
inline const std::vector<std::string> cut = {"execute 1", "execute 7", "execute 3E8", "execute 2", "execute 4A2E"};
inline const std::vector<std::string> back = {"execute 3E8", "back 2A", "execute 51", "back 7", "execute 2000"};

}  // namespace kestrel::test::recordedRuns

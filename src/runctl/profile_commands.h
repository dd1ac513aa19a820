// The execution profile's report and the coverage tracefile written from it.
#pragma once

#include <string>

namespace kestrel {

struct Simulator;

// Writes the lcov tracefile of the counts to the file name (no question before a file is
// replaced). Says so and writes nothing when the program has no source lines; false then and
// when the file could not be written.
bool writeCoverage(Simulator& sim, const char* name);

}  // namespace kestrel

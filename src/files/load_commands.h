// Loading by content: an Intel HEX file begins with ":", a picfile with its magic, anything else
// of at least a header's length is read as a COD file.
#pragma once

#include <cstdio>

namespace kestrel {

struct Simulator;

// Reads an open file by its format; name is used in messages. The caller closes the file.
void loadOpenFile(Simulator& sim, std::FILE* file, const char* name);

}  // namespace kestrel

// Program addresses typed as source positions, FILE:LINE.
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

enum class SourceAddress { NotPosition, Found, Refused };

// When text is a source position: the first address of that line's code. A line without code
// gives the next line of the file that has some, and says so ("main.asm:41 has no code; using
// main.asm:42"). An unknown file, or a line that no code follows, is refused with a message
// (through parseError, under the token). NotPosition, silently, for any other text.
SourceAddress sourcePositionAddress(Simulator& sim, const char* text, uint16_t& address);

}  // namespace kestrel

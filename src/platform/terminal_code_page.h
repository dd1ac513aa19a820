// Code page 437, the character set of the PC text screen, in Unicode.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel {

// The glyph the PC screen shows for a character byte, including 0x00-0x1F and 0x7F (0x00 is blank).
char32_t codePage437ToUnicode(uint8_t ch);
// The character byte for a Unicode character typed at the keyboard; false when code page 437
// has none. Control characters map to themselves.
bool unicodeToCodePage437(char32_t u, uint8_t& ch);
// Appends the UTF-8 form of u to out (at most 4 bytes) and returns the number of bytes written.
size_t encodeUtf8(char32_t u, char* out);

}  // namespace kestrel

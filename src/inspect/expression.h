// The expression evaluator: 32-bit integer expressions of numbers (plain hex, hex after "0x",
// decimal after "."), W and IP, symbols, parentheses and the register bracket [addr].
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

// Evaluates text. Each (...) group is replaced by the four hex digits of the low 16 bits of its
// value and each [...] by those of the register image byte it addresses, then the whole is read
// as a flat expression. The text itself is not changed. On failure the value is undefined; only
// an ambiguous symbol prints ("symbol not unique").
bool parseValue(Simulator& sim, const char* text, uint32_t& value);
// The same; divisionByZero tells a failure that a division or remainder by zero caused.
bool parseValue(Simulator& sim, const char* text, uint32_t& value, bool& divisionByZero);
// True when text is one number in any of its forms, and nothing else.
bool isNumberText(const char* text);

}  // namespace kestrel

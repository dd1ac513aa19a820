// The expression evaluator: 32-bit integer expressions of hexadecimal numbers, W and IP, symbols,
// parentheses and the register bracket [addr].
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

// Evaluates text, which is rewritten in place (pass a scratch copy). On failure the value is
// undefined; only an ambiguous symbol prints ("symbol not unique").
bool parseValue(Simulator& sim, char* text, uint32_t& value);

}  // namespace kestrel

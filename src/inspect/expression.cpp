#include "inspect/expression.h"

#include "shell/simulator.h"

namespace kestrel {

// For now a value is a plain hexadecimal number.
bool parseValue(Simulator& sim, char* text, uint32_t& value) {
    (void)sim;
    if (!*text) return false;
    uint32_t v = 0;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    value = v;
    return true;
}

}  // namespace kestrel

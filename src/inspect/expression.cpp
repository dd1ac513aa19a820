#include "inspect/expression.h"

#include <cstdio>
#include <cstring>

#include "inspect/symbols.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// The operator characters, and their precedence levels from the loosest to the tightest; the
// operators of one level are taken from left to right, as a calculator does.
constexpr char operators[] = "^|&<>-+%/*~";
constexpr const char* levels[] = {"^", "|", "&", "<>", "-+", "%/*", "~"};

bool isOperator(char c) { return c != '\0' && std::strchr(operators, c) != nullptr; }

// Rotation of the low 16 bits by n (1-15) whose overflow stays above bit 15.
uint32_t rotateLeft(uint32_t v, unsigned n) { return (v << n) | (v >> (16 - n)); }
uint32_t rotateRight(uint32_t v, unsigned n) { return (v >> n) | (v << (16 - n)); }

bool digitsInBase(const char* text, size_t n, uint32_t base, uint32_t& value) {
    if (n == 0) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        uint32_t d;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else return false;
        if (d >= base) return false;
        v = v * base + d;
    }
    value = v;
    return true;
}

// Plain hex digits, hex after "0x", or decimal after ".", each kept to 32 bits.
bool numberText(const char* text, size_t n, uint32_t& value) {
    if (n > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return digitsInBase(text + 2, n - 2, 16, value);
    if (n > 1 && text[0] == '.') return digitsInBase(text + 1, n - 1, 10, value);
    return digitsInBase(text, n, 16, value);
}

bool primary(Simulator& sim, const char* text, size_t n, uint32_t& value) {
    if (n == 0) return false;
    if (n == 1 && upperAscii(text[0]) == 'W') {
        value = sim.cpu.w;
        return true;
    }
    if (n == 2 && upperAscii(text[0]) == 'I' && upperAscii(text[1]) == 'P') {
        value = sim.cpu.pc;
        return true;
    }
    uint16_t symbolValue = 0;
    SymbolKind kind = SymbolKind::Label;
    switch (findSymbol(sim.symbols, text, n, symbolValue, &kind)) {
    case SymbolLookup::Found:
        // A constant never hides a number: C, the carry bit of the processor header, must not
        // turn the register address c into 0. A label or a register name still does: acc is the
        // register, 0acc the number.
        if (kind == SymbolKind::Constant && numberText(text, n, value)) return true;
        value = symbolValue;
        return true;
    case SymbolLookup::NotUnique:
        parseError(sim, "symbol not unique");
        return false;
    case SymbolLookup::NotFound:
        break;
    }
    return numberText(text, n, value);
}

// The last operator of a level in the text, or n when it holds none.
size_t lastOfLevel(const char* text, size_t n, const char* level) {
    for (size_t i = n; i-- > 0;)
        if (std::strchr(level, text[i]) != nullptr) return i;
    return n;
}

// A piece of text without groups: split at the last operator of the loosest level present, so
// that the operators of one level apply from left to right.
bool evalFlat(Simulator& sim, const char* text, size_t n, uint32_t& value, bool& divisionByZero) {
    for (const char* level : levels) {
        size_t p = lastOfLevel(text, n, level);
        if (p == n) continue;
        const char op = text[p];
        uint32_t right;
        if (p + 1 >= n || !evalFlat(sim, text + p + 1, n - p - 1, right, divisionByZero)) return false;
        if (op == '~') {
            // A prefix complement; whatever stands before the operator ahead of it is ignored.
            if (p != 0 && !isOperator(text[p - 1])) return false;
            value = ~right;
            return true;
        }
        uint32_t left;
        if (p == 0 || !evalFlat(sim, text, p, left, divisionByZero)) return false;
        int32_t sl = static_cast<int32_t>(left), sr = static_cast<int32_t>(right);
        switch (op) {
        case '^': value = left ^ right; break;
        case '|': value = left | right; break;
        case '&': value = left & right; break;
        case '<': value = (right & 15) ? rotateLeft(left, right & 15) : left; break;
        case '>': value = (right & 15) ? rotateRight(left, right & 15) : left; break;
        case '-': value = left - right; break;
        case '+': value = left + right; break;
        case '%':
            if (right == 0) return divisionByZero = true, false;
            value = (sr == -1) ? 0 : static_cast<uint32_t>(sl % sr);
            break;
        case '/':
            if (right == 0) return divisionByZero = true, false;
            // The one quotient that does not fit wraps, as the 32-bit arithmetic does.
            value = (sr == -1) ? 0u - left : static_cast<uint32_t>(sl / sr);
            break;
        case '*': value = left * right; break;
        }
        return true;
    }
    return primary(sim, text, n, value);
}

}  // namespace

bool isNumberText(const char* text) {
    uint32_t value;
    return numberText(text, std::strlen(text), value);
}

bool parseValue(Simulator& sim, const char* text, uint32_t& value) {
    bool divisionByZero = false;
    return parseValue(sim, text, value, divisionByZero);
}

bool parseValue(Simulator& sim, const char* text, uint32_t& value, bool& divisionByZero) {
    divisionByZero = false;
    // Groups are rewritten in a work copy; a group of three characters grows to four, so the copy
    // has room for more than any command line can give, and an overlong text fails.
    constexpr size_t capacity = 2 * CommandLine::size;
    char work[capacity];
    size_t n = std::strlen(text);
    if (n >= capacity) return false;
    std::memcpy(work, text, n + 1);

    constexpr int maxDepth = static_cast<int>(capacity);
    size_t openAt[maxDepth];
    char openKind[maxDepth];
    int depth = 0;
    for (size_t i = 0; i < n;) {
        char c = work[i];
        if (c == '(' || c == '[') {
            // A group leaves hex digits, which a decimal point before it would misread.
            if (i > 0 && work[i - 1] == '.') return false;
            openAt[depth] = i;
            openKind[depth] = c;
            ++depth;
            ++i;
            continue;
        }
        if (c != ')' && c != ']') {
            ++i;
            continue;
        }
        if (depth == 0 || openKind[depth - 1] != (c == ')' ? '(' : '[')) return false;
        --depth;
        size_t start = openAt[depth];
        uint32_t inside;
        if (!evalFlat(sim, work + start + 1, i - start - 1, inside, divisionByZero)) return false;
        uint16_t shown = (c == ')') ? static_cast<uint16_t>(inside) : sim.cpu.regs[inside & 0xFF];
        size_t groupLength = i - start + 1;
        size_t newLength = n - groupLength + 4;
        if (newLength >= capacity) return false;
        std::memmove(work + start + 4, work + i + 1, n - i);  // the tail with its NUL
        char digits[5];
        std::snprintf(digits, sizeof digits, "%04X", shown);
        std::memcpy(work + start, digits, 4);
        n = newLength;
        i = start + 4;
    }
    if (depth != 0) return false;
    return evalFlat(sim, work, n, value, divisionByZero);
}

}  // namespace kestrel

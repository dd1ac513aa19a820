/*
 * Takes arguments off the command line one token at a time and turns them into counts, switches
 * and address ranges. The parsers share sim.line.tokenBuffer, so each token must be evaluated
 * before the next is fetched over it. Where an argument is optional, its absence counts as success
 * and leaves the caller's default in place. The range parsers assign their results once the whole
 * range is accepted, so a failed parse leaves the caller's addresses as they were. Program
 * addresses may also be source positions, which are tried before expressions.
 */
#include "shell/parsers.h"

#include <cstring>

#include "inspect/expression.h"
#include "inspect/source_address.h"
#include "shell/simulator.h"

namespace kestrel {

namespace {

// Evaluates the token buffer. Limits are compared without sign, so a value with bit 31 set (such
// as ~0) is out of range rather than a huge address that passes the check.
bool tokenValue(Simulator& sim, uint32_t& value) { return parseValue(sim, sim.line.tokenBuffer, value); }

// limit is the first address refused and mask wraps the default second address, so a = 0xFF with a
// default length of 1 and mask 0xFF gives b = 0. With required set and singleOnly clear, both
// addresses must be typed.
bool memoryRange(Simulator& sim, uint16_t& first, uint16_t& second, uint16_t defaultLength, bool singleOnly,
                 bool required, int32_t limit, uint16_t mask) {
    CommandLine& line = sim.line;
    uint32_t v;
    if (!nextToken(line, line.tokenBuffer)) {
        if (required) parseError(sim, "address?");
        return !required;
    }
    if (!tokenValue(sim, v)) {
        parseError(sim, "address?");
        return false;
    }
    if (v >= static_cast<uint32_t>(limit)) {
        parseError(sim, "out of range");
        return false;
    }
    uint16_t a = static_cast<uint16_t>(v);
    uint16_t b = static_cast<uint16_t>((v + defaultLength) & mask);
    if (singleOnly) {
        first = a;
        second = b;
        return true;
    }
    if (!nextToken(line, line.tokenBuffer)) {
        if (required) {
            parseError(sim, "out of range");
            return false;
        }
        first = a;
        second = b;
        return true;
    }
    if (!tokenValue(sim, v)) {
        parseError(sim, "number?");
        return false;
    }
    uint16_t s = static_cast<uint16_t>(v);
    // Equal addresses are refused, but a second one below the first is accepted: the range then
    // wraps, and the caller has to walk it that way, as writeList does.
    if (s >= limit || s == a) {
        parseError(sim, "out of range");
        return false;
    }
    first = a;
    second = s;
    return true;
}

}  // namespace

// Callers put their default in dest first, since a missing token returns true without touching it.
bool parseOptionalCount(Simulator& sim, uint32_t& dest) {
    if (!nextToken(sim.line, sim.line.tokenBuffer)) return true;
    if (!tokenValue(sim, dest)) {
        parseError(sim, "number?");
        return false;
    }
    return true;
}

// The low 16 bits of the value are kept, so 0x12345 gives 0x2345.
bool parseOptionalWord(Simulator& sim, uint16_t& dest) {
    uint32_t v = dest;
    if (!parseOptionalCount(sim, v)) return false;
    dest = static_cast<uint16_t>(v);
    return true;
}

// Takes plain digits in base ten, not an expression, and the number is required. dest is assigned
// after the last digit has passed.
bool parseDecimalWord(Simulator& sim, uint16_t& dest) {
    if (!nextToken(sim.line, sim.line.tokenBuffer) || sim.line.tokenBuffer[0] == '\0') {
        parseError(sim, "number?");
        return false;
    }
    uint16_t v = 0;
    for (const char* p = sim.line.tokenBuffer; *p; ++p) {
        if (*p < '0' || *p > '9') {
            parseError(sim, "number?");
            return false;
        }
        v = static_cast<uint16_t>(v * 10 + (*p - '0'));
    }
    dest = v;
    return true;
}

// A decimal count after ".", all of it digits; exact to 64 bits. False when it does not fit.
bool decimalCount(const char* digits, uint64_t& value) {
    uint64_t v = 0;
    for (const char* p = digits; *p; ++p) {
        uint64_t d = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, because the product itself could wrap. With v =
        // 1844674407370955161 a last digit of 5 still fits, giving the largest 64-bit value, and a
        // 6 is refused.
        if (v > (~0ULL - d) / 10) return false;
        v = v * 10 + d;
    }
    value = v;
    return true;
}

// Empty text is refused so that a lone "." is not read as a count of zero.
bool allDecimalDigits(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// A point followed by digits alone is decimal; other tokens go to parseValue, which yields 32
// bits, so longer numbers are evaluated in two halves.
bool parseCount64(Simulator& sim, uint64_t& dest) {
    char* token = sim.line.tokenBuffer;
    if (!nextToken(sim.line, token)) return true;
    uint64_t decimal = 0;
    if (token[0] == '.' && allDecimalDigits(token + 1)) {
        if (!decimalCount(token + 1, decimal)) {
            parseError(sim, "number?");
            return false;
        }
        dest = decimal;
        return true;
    }
    // Hex after "0x" counts its digits without the prefix.
    const char* text = token;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && text[2] != '\0') text += 2;
    size_t n = std::strlen(text);
    uint32_t high = 0, low = 0;
    bool ok;
    if (n <= 8) {
        ok = parseValue(sim, token, low);
    } else if (n <= 16) {
        // The last 8 digits form the low half and the 1 to 8 before them the high half: 123456789
        // splits into 1 and 23456789. The ninth byte keeps the copied text terminated.
        char highText[9] = {};
        std::memcpy(highText, text, n - 8);
        ok = parseValue(sim, highText, high) && parseValue(sim, text + (n - 8), low);
    } else {
        ok = false;
    }
    if (!ok) {
        parseError(sim, "number?");
        return false;
    }
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. high is
    // still 0 for a short number.
    dest = static_cast<uint64_t>(high) << 32 | low;
    return true;
}

// Refused is kept apart from NotValue because its message has already been printed; callers must
// not add a second one.
AddressToken programAddressToken(Simulator& sim, uint32_t& value) {
    uint16_t address = 0;
    switch (sourcePositionAddress(sim, sim.line.tokenBuffer, address)) {
    case SourceAddress::Found: value = address; return AddressToken::Value;
    case SourceAddress::Refused: return AddressToken::Refused;
    case SourceAddress::NotPosition: break;
    }
    return tokenValue(sim, value) ? AddressToken::Value : AddressToken::NotValue;
}

// Unlike in memoryRange, limit itself is a valid address and both ends may be equal. A missing
// token, also after a comma, returns NoToken without a message, so reporting it is left to the
// caller.
RangeResult parseBoundedRange(Simulator& sim, uint16_t& first, uint16_t& second, int32_t limit) {
    CommandLine& line = sim.line;
    uint32_t a, b;
    if (!nextToken(line, line.tokenBuffer)) return RangeResult::NoToken;
    // Read now, while the line still stands just behind the first token; the comma must follow
    // that token at once to make a range.
    bool commaFollows = line.current() == ',';
    switch (programAddressToken(sim, a)) {
    case AddressToken::Value: break;
    case AddressToken::Refused: return RangeResult::Refused;
    case AddressToken::NotValue: parseError(sim, "number?"); return RangeResult::Error;
    }
    if (a > static_cast<uint32_t>(limit)) {
        parseError(sim, "out of range");
        return RangeResult::Error;
    }
    b = a;
    if (commaFollows) {
        if (!nextToken(line, line.tokenBuffer)) return RangeResult::NoToken;
        switch (programAddressToken(sim, b)) {
        case AddressToken::Value: break;
        case AddressToken::Refused: return RangeResult::Refused;
        case AddressToken::NotValue: parseError(sim, "number?"); return RangeResult::Error;
        }
        if (b > static_cast<uint32_t>(limit) || b < a) {
            parseError(sim, "out of range");
            return RangeResult::Error;
        }
    }
    first = static_cast<uint16_t>(a);
    second = static_cast<uint16_t>(b);
    return RangeResult::Ok;
}

bool parseProgramRange(Simulator& sim, uint16_t& start, uint16_t& end, uint16_t defaultLength) {
    CommandLine& line = sim.line;
    char* token = line.tokenBuffer;
    uint32_t v;
    if (!nextToken(line, token)) return true;
    switch (programAddressToken(sim, v)) {
    case AddressToken::Value: break;
    case AddressToken::Refused: return false;
    case AddressToken::NotValue: parseError(sim, "address?"); return false;
    }
    if (v >= 0x2000) {
        parseError(sim, "out of range");
        return false;
    }
    uint16_t s = static_cast<uint16_t>(v);
    // The default end wraps at 0x2000: with a length of 0x14, 0x100 ends at 0x114 and 0x1FF8 at
    // 0x000C.
    uint16_t e = static_cast<uint16_t>((v + defaultLength) & 0x1FFF);
    if (!nextToken(line, token)) {
        start = s;
        end = e;
        return true;
    }
    uint16_t position = 0;
    // Tried before the L form, so that a file name beginning with L, as in lcd.asm:12, is not
    // taken for a length.
    const SourceAddress endPosition = sourcePositionAddress(sim, token, position);
    if (endPosition == SourceAddress::Refused) return false;
    if (endPosition == SourceAddress::Found) {
        v = position;
    } else if (token[0] == 'L' || token[0] == 'l') {
        char* rest = token + 1;
        while (*rest == ' ' || *rest == '\t') ++rest;
        uint32_t length;
        if (!*rest || !parseValue(sim, rest, length) || length == 0) {
            parseError(sim, "number?");
            return false;
        }
        // end is inclusive, hence the minus one: 0x100 with a length of 0x10 ends at 0x10F. A
        // length of 0 was refused above, as it would end before the start.
        v = (s + length - 1) & 0x1FFF;
    } else if (!parseValue(sim, token, v)) {
        parseError(sim, "number?");
        return false;
    }
    if (v >= 0x2000) {
        parseError(sim, "out of range");
        return false;
    }
    start = s;
    end = static_cast<uint16_t>(v);
    return true;
}

bool parseRegisterRange(Simulator& sim, uint16_t& first, uint16_t& second, uint16_t defaultLength,
                        bool singleOnly, bool required) {
    return memoryRange(sim, first, second, defaultLength, singleOnly, required, 0x100, 0xFF);
}

bool parseEepromRange(Simulator& sim, uint16_t& first, uint16_t& second, uint16_t defaultLength,
                      bool singleOnly, bool required) {
    return memoryRange(sim, first, second, defaultLength, singleOnly, required, 0x40, 0x3F);
}

void parseOnOff(Simulator& sim, bool& sw) {
    CommandLine& line = sim.line;
    // A word that is neither ON nor OFF is handed back by restoring this position, and sw stays
    // unchanged, as it does when no word follows.
    uint16_t saved = line.pos;
    if (!nextToken(line, line.tokenBuffer)) return;
    skipBlanks(line);
    if (equalNoCase(line.tokenBuffer, "ON") == 0) sw = true;
    else if (equalNoCase(line.tokenBuffer, "OFF") == 0) sw = false;
    else line.pos = saved;
}

}  // namespace kestrel

/*
 * Cuts a command line into tokens and compares words without regard to case. The shared state is a
 * CommandLine's text and pos: nextToken and skipBlanks only move pos forward, so each call goes on
 * where the last one stopped, and set starts again at 0. parseError indents by the same pos, so it
 * has to run before anything scans further.
 */
#include "shell/command_line.h"

#include <cstring>

#include "shell/simulator.h"

namespace kestrel {

namespace {
bool skippedBeforeToken(char c) { return c == ' ' || c == '\t' || c == ',' || c == '=' || c == '\r' || c == '\n'; }
bool endsToken(char c) { return skippedBeforeToken(c) || c == '&'; }
bool isQuote(char c) { return c == '"' || c == '\''; }
}  // namespace

void CommandLine::set(const char* s) {
    size_t n = std::strlen(s);
    if (n > size - 1) n = size - 1;
    std::memcpy(text, s, n);
    text[n] = '\0';
    pos = 0;
}

bool nextToken(CommandLine& line, char* dest) {
    size_t n = 0;
    dest[0] = '\0';
    while (line.pos < CommandLine::size - 1 && skippedBeforeToken(line.text[line.pos])) ++line.pos;
    if (line.text[line.pos] == '\0') return false;
    char open = 0;
    while (line.pos < CommandLine::size - 1) {
        char c = line.text[line.pos];
        if (c == '\0') break;
        if (open == 0 && endsToken(c)) break;
        if (isQuote(c)) {
            // The opening quote is remembered, so the other kind is plain text until this one
            // closes. Quotes stay in the token: "a, 'b" 5 gives "a, 'b" first. An unclosed quote
            // runs to the end of the line.
            if (open == 0) open = c;
            else if (c == open) open = 0;
        }
        dest[n++] = c;
        ++line.pos;
    }
    dest[n] = '\0';
    return true;
}

void skipBlanks(CommandLine& line) {
    while (line.text[line.pos] == ' ' || line.text[line.pos] == '\t') ++line.pos;
}

void parseError(Simulator& sim, const char* text) {
    char buf[CommandLine::size + 64];
    size_t indent = sim.line.pos < CommandLine::size ? sim.line.pos : CommandLine::size - 1;
    std::memset(buf, ' ', indent);
    size_t n = std::strlen(text);
    // Two bytes stay reserved for the line feed and the NUL; at the largest indent, 127, 63 of the
    // 192 are left for text.
    if (n > sizeof buf - indent - 2) n = sizeof buf - indent - 2;
    std::memcpy(buf + indent, text, n);
    buf[indent + n] = '\n';
    buf[indent + n + 1] = '\0';
    sim.console.print(buf);
}

int equalNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (upperAscii(*a) != upperAscii(*b)) return 1;
        if (*a == '\0') return 0;
    }
}

int prefixEqualNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i])) return 1;
        if (a[i] == '\0') return 0;
    }
    return 0;
}

bool restIsWord(const CommandLine& line, const char* word) {
    const char* rest = line.text + line.pos;
    size_t length = std::strlen(rest);
    while (length > 0 && (rest[length - 1] == ' ' || rest[length - 1] == '\t')) --length;
    return length == std::strlen(word) && prefixEqualNoCase(rest, word, length) == 0;
}

bool isQuotedText(const char* text) {
    size_t n = std::strlen(text);
    // The minimum of 3 rejects a lone quote, whose first and last character coincide, and an empty
    // pair.
    return n >= 3 && isQuote(text[0]) && text[n - 1] == text[0];
}

}  // namespace kestrel

// The command line and its token scanner. Commands read their arguments from the line their
// command word came from, one token at a time; every argument error is printed by parseError
// under the line, indented to where scanning stopped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel {

struct Simulator;

struct CommandLine {
    static constexpr size_t size = 128;
    char text[size] = {};  // always NUL-terminated, at most 127 characters
    uint16_t pos = 0;      // next character to scan
    char tokenBuffer[size] = {};

    // Replaces the line with up to 127 characters of s and sets the position to 0.
    void set(const char* s);
    char current() const { return text[pos]; }
    bool atEnd() const { return text[pos] == '\0'; }
};

// Takes the next token into dest (CommandLine::size bytes). Skips blank, tab, ",", "=", CR and LF;
// a token ends at those or "&" outside quotes. Returns false, dest empty, at the end of the line.
// A position on "&" gives true with an empty token and does not move.
bool nextToken(CommandLine& line, char* dest);
// Advances past blanks and tabs.
void skipBlanks(CommandLine& line);
// Prints pos blanks, the text and a line feed.
void parseError(Simulator& sim, const char* text);

// Case folding touches only a-z.
inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// 0 when equal without regard to case, else 1.
int equalNoCase(const char* a, const char* b);
// 0 when the first n characters are equal without regard to case (texts that both end before n
// characters must end at the same place), else 1.
int prefixEqualNoCase(const char* a, const char* b, size_t n);
// The rest of the line from the scan position, without its trailing blanks and tabs, is word
// (without regard to case).
bool restIsWord(const CommandLine& line, const char* word);
// Begins with a quote character, ends with the same one, and is at least 3 characters long.
bool isQuotedText(const char* text);

}  // namespace kestrel

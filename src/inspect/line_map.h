// Where each program word came from in the program's source files, and the text of those files:
// what a COD file's file-name table and line table say, read once when the COD file is loaded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/cpu.h"

namespace kestrel {

struct SourceFile {
    std::string name;                // as the COD file names it
    std::vector<std::string> lines;  // the text, line 1 first; empty when the file was not found
    bool found = false;
    bool absenceNamed = false;       // "not found" was said once
    std::string path;                // where the text was read from, when it was found
};

struct SourcePosition {
    static constexpr uint16_t noFile = 0xFFFF;
    uint16_t file = noFile;  // index into LineMap::files
    uint16_t line = 0;       // from 1
    bool known() const { return file != noFile; }
    bool operator==(const SourcePosition&) const = default;
};

// A source line that produced code, and the lowest address it produced.
struct CodeLine {
    uint16_t line = 0;
    uint16_t address = 0;
    bool operator==(const CodeLine&) const = default;
};

struct LineMap {
    std::vector<SourceFile> files;
    // The line each program word was made by (for a macro's words, the line in its body).
    std::array<SourcePosition, programWords> byAddress{};
    // For each file, its lines with code in line order.
    std::vector<std::vector<CodeLine>> codeLines;
    bool stepNoticeGiven = false;  // step and next said once that they work as trace
};

void clearLineMap(LineMap& map);

// Building, while a COD file is read: the files in the order the line table counts them, then
// the lines that produced code, then finishLineMap once.
void addSourceFile(LineMap& map, std::string name);
// Ignored unless file is a file of the map and address a program word.
void addCodeLine(LineMap& map, uint16_t file, uint16_t line, uint16_t address);
void finishLineMap(LineMap& map);

// True when some program word has a source line.
bool hasSourceLines(const LineMap& map);
// The line that made the word at address (taken modulo the program size); unknown when none did.
SourcePosition lineAt(const LineMap& map, uint16_t address);
// The first line of file at or after line that has code; false when no such line follows.
bool codeLineFrom(const LineMap& map, uint16_t file, uint16_t line, CodeLine& found);
// The file named by its whole name or by its last path component, without regard to case; -1
// when the map has none of that name.
int findSourceFile(const LineMap& map, std::string_view name);
// A file's name as positions show it: the last component of its path.
std::string_view shownName(const SourceFile& file);
// "main.asm:42"; empty for an unknown position.
std::string positionText(const LineMap& map, SourcePosition position);
// A source position as typed, FILE:LINE: a file name, a colon and decimal digits (any number of
// them: a line past 65535 is kept as 65536, which no file reaches). False for any other text.
bool splitSourcePosition(std::string_view text, std::string_view& file, uint32_t& line);
// The text of the line, or nullptr when its file was not found or has no such line.
const std::string* lineText(const LineMap& map, SourcePosition position);

}  // namespace kestrel

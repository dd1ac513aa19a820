// The console: the scrolling command window every command prints into, and the optional output
// log that receives a copy of everything printed.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "screen/line_history.h"

namespace kestrel {

class Platform;

struct Console {
    Platform* platform = nullptr;

    // Command window geometry (screen cells) and the cursor, relative to the window.
    uint16_t top = 0;
    uint16_t left = 0;
    uint16_t height = 25;
    uint16_t width = 80;
    uint16_t cursorRow = 0;
    uint16_t cursorColumn = 0;
    // Rows of the window above the user screen's limit row, for scrollRegionUp.
    uint16_t regionHeight = 24;
    // The row the cursor went down to when a character filled the last column, until another
    // character is printed or the cursor is placed: a line feed there (after carriage returns or
    // none) ends that full row instead of leaving an empty one. -1: none.
    int wrapRow = -1;

    std::FILE* log = nullptr;
    // Screen text is also handed to Platform::mirrorText (batch standard output) while set.
    bool mirror = true;

    // Line editor state that lives for the whole run.
    std::array<char, 128> history{};  // the last line accepted with Enter from the keyboard (F3)
    LineHistory recall;               // the lines Up and Down bring back
    bool insertMode = true;
    std::array<char, 128> typeAhead{};  // characters the editor feeds itself (tab expansion, F3), oldest first
    uint16_t typeAheadCount = 0;

    // The running script, and its length in bytes taken when it was opened.
    std::FILE* script = nullptr;
    long scriptLength = 0;
    std::string scriptName;  // as input was given it
    uint32_t scriptLines = 0;  // lines read from the script so far

    // Where the command line being run came from: the script and its line number, or "stdin" (the
    // keyboard or standard input) and the count of lines read from there.
    std::string lineFile = "stdin";
    uint32_t lineNumber = 0;
    uint32_t inputLines = 0;

    // Set when the keyboard or standard input has ended for good; the command loop then ends.
    bool endOfInput = false;

    // Log first, then screen.
    void print(const char* text);
    void printScreen(const char* text);
    void printLog(const char* text);
    // printf-style print through a fixed buffer (longer output is cut at 511 bytes).
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // One character as its own cell, control characters included (no carriage return, line feed
    // or tab handling), logged as print logs: the line editor's echo.
    void printChar(uint8_t c);

    void clearRows(int n);
    void moveCursor(int row, int column);
    // Row in the high byte, column in the low byte.
    uint16_t cursorPosition() const { return static_cast<uint16_t>(cursorRow << 8 | cursorColumn); }
    void cursorLeft(int n);
    void cursorRight(int n);
    void scrollUp(int n);
    void scrollRegionUp(int n);

    void closeLog();
    void closeScript();

private:
    void placeHardwareCursor();
    void putAndAdvance(uint8_t c);
    void advance();
    void newLine();
};

}  // namespace kestrel

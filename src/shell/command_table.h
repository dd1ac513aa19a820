// The table of all commands and the abbreviation rule that selects a row.
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;
struct CommandLine;

using CommandHandler = void (*)(Simulator& sim, int row);

struct CommandEntry {
    const char* name;     // full name, lower case
    uint16_t minAbbrev;   // characters that must be typed at least; 0 ends the table
    uint16_t code;        // rows with the same code are synonyms
    CommandHandler handler;
    bool checkpointOk;    // may run from a checkpoint's command list
};

// Command codes that handlers and the loop test.
namespace code {
constexpr uint16_t Name = 1, Load = 2, Enter = 3, Fill = 4, Breakpoints = 5, RegBreakpoints = 6,
                   Registers = 7, Unassemble = 8, Assemble = 9, Go = 10, Proceede = 11, Execute = 12,
                   Trace = 13, Reset = 14, Help = 15, Calc = 16, Where = 17, Quit = 18, Comment = 19,
                   Output = 20, Create = 21, Wake = 22, Screen = 24, View = 25, RegDisplay = 26,
                   Frequency = 27, Ports = 28, Keys = 29, Browse = 30, Dir = 31, Eeprom = 32,
                   FillEeprom = 33, EnterEeprom = 34, Save = 35, TraceTrue = 36, Config = 37, Hex = 40,
                   SoftUart = 41, Throttle = 42, Input = 43, CheckStack = 44, WatchRegs = 45,
                   Stopwatch = 46, Stimulus = 47, Checkpoint = 48, AllRegs = 49, Return = 51, Macro = 52,
                   Oscope = 53, Symbols = 54, I2c = 55, Watchdog = 56, ReadUsesTris = 57, SetPorts = 58,
                   Pause = 59, HexScreen = 60, RealTime = 61, Lcd = 62, Vcd = 63, ChipModel = 64,
                   Continue = 65, Condition = 66, Ignore = 67, Logpoint = 68, Assert = 69, Expect = 70,
                   Exit = 71, List = 72, Step = 73, Next = 74, RegNames = 75, ShowSource = 76,
                   Profile = 77, Coverage = 78, Back = 79, Reverse = 80,
                   History = 81;
}

constexpr int commandCount = 84;
// commandCount rows in search order, then the end row.
extern const CommandEntry commandTable[commandCount + 1];

// True when token selects the row: a case-insensitive prefix of the name, at least minAbbrev long.
bool commandMatches(const CommandEntry& entry, const char* token);
// Scans the command word from the line and returns the first matching row, or -1. Leaves the scan
// position on the first non-blank character after the word. Prints nothing.
int findCommand(CommandLine& line);

}  // namespace kestrel

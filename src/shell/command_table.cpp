/*
 * Maps the command word at the front of a line to a row of the table. findCommand takes the word
 * into the line's tokenBuffer, then tries the rows from the top with commandMatches until one
 * accepts it, so row order and minAbbrev together decide what an abbreviation means. The row index
 * also serves the handlers: cmdRun stands in several rows and can tell them apart only by the code
 * of the row it is given. The scan position is left behind the word, where the arguments begin.
 */
#include "shell/command_table.h"

#include <cstring>

#include "shell/command_line.h"
#include "shell/commands.h"

namespace kestrel {

// Search order: falling minimum abbreviation, so that a longer command sharing a prefix with a
// shorter one is reached only when enough of it is typed. The first match wins.
const CommandEntry commandTable[commandCount + 1] = {
    {"entereeprom", 6, code::EnterEeprom, cmdEnterEeprom, true},
    {"checkpoint", 6, code::Checkpoint, cmdRun, false},
    {"checkstack", 6, code::CheckStack, cmdCheckStack, false},
    {"tracetrue", 6, code::TraceTrue, cmdTrace, false},
    {"watchdog", 6, code::Watchdog, cmdWatchdog, false},
    {"pause", 5, code::Pause, cmdPause, false},
    {"readusestris", 5, code::ReadUsesTris, cmdReadUsesTris, false},
    {"reset", 5, code::Reset, cmdReset, true},
    {"softuart", 5, code::SoftUart, cmdSoftUart, false},
    {"stopwatch", 5, code::Stopwatch, cmdStopwatch, true},
    {"filleeprom", 5, code::FillEeprom, cmdFillEeprom, true},
    {"setports", 4, code::SetPorts, cmdPorts, true},
    {"allregs", 4, code::AllRegs, cmdRegisters, true},
    {"regbreakpoints", 4, code::RegBreakpoints, cmdRegBreakpoints, false},
    {"calc", 4, code::Calc, cmdCalc, true},
    {"config", 4, code::Config, cmdConfig, true},
    {"stimulus", 4, code::Stimulus, cmdStimulus, true},
    {"regdisplay", 4, code::RegDisplay, cmdRegDisplay, true},
    {"showregs", 4, code::RegDisplay, cmdRegDisplay, true},
    {"hexscreen", 4, code::HexScreen, cmdScreen, false},
    {"screen", 3, code::Screen, cmdScreen, false},
    {"browse", 3, code::Browse, cmdBrowse, false},
    {"dir", 3, code::Dir, cmdDir, false},
    {"throttle", 3, code::Throttle, cmdThrottle, false},
    {"feeprom", 3, code::FillEeprom, cmdFillEeprom, true},
    {"eeeprom", 3, code::EnterEeprom, cmdEnterEeprom, true},
    {"hex", 3, code::Hex, cmdHex, false},
    {"return", 3, code::Return, cmdRun, false},
    {"watchregs", 3, code::WatchRegs, cmdWatchRegs, false},
    {"macro", 3, code::Macro, cmdMacro, false},
    {"oscope", 3, code::Oscope, cmdOscope, false},
    {"symbols", 3, code::Symbols, cmdSymbols, false},
    {"i2c", 3, code::I2c, cmdI2c, false},
    {"bregisters", 2, code::RegBreakpoints, cmdRegBreakpoints, false},
    {"execute", 2, code::Execute, cmdExecute, false},
    {"wake", 2, code::Wake, cmdWake, true},
    {"frequency", 2, code::Frequency, cmdFrequency, false},
    {"ports", 2, code::Ports, cmdPorts, false},
    {"eeprom", 2, code::Eeprom, cmdEeprom, true},
    {"save", 2, code::Save, cmdSave, false},
    {"write", 2, code::Save, cmdSave, false},
    {"ttrace", 2, code::TraceTrue, cmdTrace, false},
    {"name", 1, code::Name, cmdName, false},
    {"load", 1, code::Load, cmdLoad, false},
    {"enter", 1, code::Enter, cmdEnter, true},
    {"fill", 1, code::Fill, cmdFill, true},
    {"breakpoints", 1, code::Breakpoints, cmdBreakpoints, false},
    {"registers", 1, code::Registers, cmdRegisters, true},
    {"unassemble", 1, code::Unassemble, cmdUnassemble, true},
    {"assemble", 1, code::Assemble, cmdAssemble, false},
    {"go", 1, code::Go, cmdRun, false},
    {"proceede", 1, code::Proceede, cmdRun, false},
    {"trace", 1, code::Trace, cmdTrace, false},
    {"help", 1, code::Help, cmdHelp, false},
    {"where", 1, code::Where, cmdWhere, true},
    {"quit", 1, code::Quit, cmdQuit, false},
    {";", 1, code::Comment, cmdQuit, false},
    {"#", 1, code::Comment, cmdQuit, false},
    {"output", 1, code::Output, cmdOutput, false},
    {"input", 1, code::Input, cmdInput, false},
    {"create", 1, code::Create, cmdCreate, false},
    {"view", 1, code::View, cmdView, false},
    {"keys", 1, code::Keys, cmdKeys, false},
    // Commands added since: each is selected only by its whole name, so no abbreviation above changes.
    {"realtime", 8, code::RealTime, cmdRealTime, false},
    {"lcd", 3, code::Lcd, cmdLcd, false},
    {"vcd", 3, code::Vcd, cmdVcd, false},
    {"chipmodel", 9, code::ChipModel, cmdChipModel, false},
    {"continue", 8, code::Continue, cmdRun, false},
    {"condition", 9, code::Condition, cmdCondition, false},
    {"ignore", 6, code::Ignore, cmdIgnore, false},
    {"logpoint", 8, code::Logpoint, cmdLogpoint, false},
    {"assert", 6, code::Assert, cmdAssert, false},
    {"expect", 6, code::Expect, cmdExpect, false},
    {"exit", 4, code::Exit, cmdExit, false},
    {"list", 4, code::List, cmdList, true},
    {"step", 4, code::Step, cmdStep, false},
    {"next", 4, code::Next, cmdStep, false},
    {"regnames", 8, code::RegNames, cmdRegNames, false},
    {"showsource", 10, code::ShowSource, cmdShowSource, false},
    {"profile", 7, code::Profile, cmdProfile, false},
    {"coverage", 8, code::Coverage, cmdCoverage, false},
    {"back", 4, code::Back, cmdBack, false},
    {"reverse", 7, code::Reverse, cmdReverse, false},
    {"history", 7, code::History, cmdHistory, false},
    {"", 0, 0, nullptr, false},
};

// Accepts by length first, then by letters. With the present order, "wa" is too short for watchdog
// (6) and watchregs (3) and selects wake (2); "wat" selects watchregs, and "watchd" is taken by
// watchdog. A new row with a small minimum placed near the top would take abbreviations away from
// the rows below it.
bool commandMatches(const CommandEntry& entry, const char* token) {
    size_t tokenLength = std::strlen(token);
    size_t nameLength = std::strlen(entry.name);
    // A token longer than the name is refused, so "enters" does not select enter; this also keeps
    // the loop below inside both strings. An empty token, which nextToken gives on "&", fails here
    // for every command row, as their minimums are at least 1.
    if (tokenLength < entry.minAbbrev || tokenLength > nameLength) return false;
    for (size_t i = 0; i < tokenLength; ++i)
        if (upperAscii(token[i]) != upperAscii(entry.name[i])) return false;
    return true;
}

// A result of -1 has two causes, which tokenBuffer tells apart: it is empty when the line had
// nothing left or the position stands on "&", and it holds the scanned word when no row accepts
// it.
int findCommand(CommandLine& line) {
    if (!nextToken(line, line.tokenBuffer)) return -1;
    // Passes blanks and tabs only: "calc=5" leaves the position on "=". A later nextToken skips
    // that separator itself, but code that looks at the current character sees it.
    skipBlanks(line);
    // The end row is recognised by its minimum of 0, and this has to be tested before
    // commandMatches: with its empty name, that row would accept an empty token.
    for (int row = 0; commandTable[row].minAbbrev != 0; ++row)
        if (commandMatches(commandTable[row], line.tokenBuffer)) return row;
    return -1;
}

// quit, ";" and "#" do nothing here: the loop ends after a row of code Quit, and a comment leaves
// the rest of its line unread.
void cmdQuit(Simulator&, int) {}

}  // namespace kestrel

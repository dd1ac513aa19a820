// Every command handler, by the folder that implements it. A handler reads its arguments from
// sim.line and prints through sim.console; the row index tells synonyms apart by their code.
#pragma once

namespace kestrel {

struct Simulator;

// shell
void cmdQuit(Simulator& sim, int row);  // quit, ";" and "#"

// runctl: running, stepping, breakpoints, time, resets and switches
void cmdRun(Simulator& sim, int row);  // go, proceede, return, checkpoint, continue
void cmdTrace(Simulator& sim, int row);  // trace, ttrace, tracetrue
void cmdExecute(Simulator& sim, int row);
void cmdWhere(Simulator& sim, int row);
void cmdBreakpoints(Simulator& sim, int row);
void cmdRegBreakpoints(Simulator& sim, int row);  // regbreakpoints, bregisters
void cmdStopwatch(Simulator& sim, int row);
void cmdReset(Simulator& sim, int row);
void cmdWake(Simulator& sim, int row);
void cmdCheckStack(Simulator& sim, int row);
void cmdWatchdog(Simulator& sim, int row);
void cmdReadUsesTris(Simulator& sim, int row);

// inspect: expressions, memories, registers, configuration, assembler
void cmdCalc(Simulator& sim, int row);
void cmdSymbols(Simulator& sim, int row);
void cmdRegisters(Simulator& sim, int row);  // registers, allregs
void cmdEnter(Simulator& sim, int row);
void cmdFill(Simulator& sim, int row);
void cmdEeprom(Simulator& sim, int row);
void cmdEnterEeprom(Simulator& sim, int row);  // entereeprom, eeeprom
void cmdFillEeprom(Simulator& sim, int row);   // filleeprom, feeprom
void cmdUnassemble(Simulator& sim, int row);
void cmdAssemble(Simulator& sim, int row);
void cmdConfig(Simulator& sim, int row);

// files
void cmdName(Simulator& sim, int row);
void cmdLoad(Simulator& sim, int row);
void cmdCreate(Simulator& sim, int row);
void cmdSave(Simulator& sim, int row);  // save, write
void cmdHex(Simulator& sim, int row);
void cmdInput(Simulator& sim, int row);
void cmdOutput(Simulator& sim, int row);
void cmdPause(Simulator& sim, int row);
void cmdHelp(Simulator& sim, int row);
void cmdDir(Simulator& sim, int row);
void cmdBrowse(Simulator& sim, int row);

// periph
void cmdStimulus(Simulator& sim, int row);
void cmdPorts(Simulator& sim, int row);  // ports, setports
void cmdKeys(Simulator& sim, int row);
void cmdMacro(Simulator& sim, int row);
void cmdSoftUart(Simulator& sim, int row);
void cmdView(Simulator& sim, int row);
void cmdI2c(Simulator& sim, int row);
void cmdLcd(Simulator& sim, int row);
void cmdOscope(Simulator& sim, int row);
void cmdFrequency(Simulator& sim, int row);
void cmdThrottle(Simulator& sim, int row);
void cmdRealTime(Simulator& sim, int row);
void cmdVcd(Simulator& sim, int row);
void cmdChipModel(Simulator& sim, int row);
void cmdAssert(Simulator& sim, int row);
void cmdExpect(Simulator& sim, int row);
void cmdExit(Simulator& sim, int row);

// source lines
void cmdList(Simulator& sim, int row);
void cmdStep(Simulator& sim, int row);  // step, next
void cmdRegNames(Simulator& sim, int row);
void cmdShowSource(Simulator& sim, int row);

// screen
void cmdScreen(Simulator& sim, int row);  // screen, hexscreen
void cmdRegDisplay(Simulator& sim, int row);  // regdisplay, showregs
void cmdWatchRegs(Simulator& sim, int row);

// condition, ignore, logpoint: additions to the entries of the breakpoint lists.
void cmdCondition(Simulator& sim, int row);
void cmdIgnore(Simulator& sim, int row);
void cmdLogpoint(Simulator& sim, int row);

// profile [ON | OFF | CLEAR | LABELS | LINES]; coverage FILE (runctl/profile_commands).
void cmdProfile(Simulator& sim, int row);
void cmdCoverage(Simulator& sim, int row);

// back [N], reverse, history [ON | OFF | SIZE] (runctl/history_commands).
void cmdBack(Simulator& sim, int row);
void cmdReverse(Simulator& sim, int row);
void cmdHistory(Simulator& sim, int row);

// Internal entries that start-up and other commands call.
// The reset command without arguments: the power-on reset with the reset levels of the pins.
void resetInternal(Simulator& sim);
// The load command on the remembered file name: resets, then loads the file by its format.
void loadInternal(Simulator& sim);


}  // namespace kestrel

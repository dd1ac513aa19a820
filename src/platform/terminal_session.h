// Leaving the terminal as Kestrel found it, on every way out: a normal close, exit(), std::terminate
// and the fatal signals. The restore is a precomputed byte string and the saved settings, written
// and applied with write() and tcsetattr(), both safe in a signal handler.
#pragma once

namespace kestrel {

// Saves the settings of the terminal on inFd and arms the restore for output on outFd. Installs
// the handlers once per process. False when inFd is no terminal. Only one session is armed at a time.
bool armTerminalRestore(int inFd, int outFd);
// Whether the restore pops the kitty keyboard flags that were pushed.
void setRestorePopsKeyFlags(bool pop);
// SIGWINCH writes one byte 'W' to this descriptor (-1: none).
void setResizeWakeFd(int fd);
// Puts the terminal back and disarms the restore; does nothing when it is not armed.
void restoreTerminal();

}  // namespace kestrel

// Leaving the terminal as Kestrel found it, on every way out: a normal close, exit(), std::terminate
// and every signal whose default action ends the process. The restore is a precomputed byte string
// and the saved settings, written and applied with write() and tcsetattr(), both safe in a signal
// handler. A stop (SIGTSTP) gives the terminal back the same way before the process stops; the
// continue (SIGCONT) takes it over again and asks for a repaint of everything.
#pragma once

#include <termios.h>

#include <cstddef>

namespace kestrel {

// Saves the settings of the terminal on inFd and arms the restore for output on outFd. Installs
// the handlers once per process. False when inFd is no terminal. Only one session is armed at a time.
bool armTerminalRestore(int inFd, int outFd);
// Whether the restore pops the kitty keyboard flags that were pushed.
void setRestorePopsKeyFlags(bool pop);
// How to take the terminal over again after a stop: the settings to apply and the bytes to write
// (at most 63).
void setResumeState(const termios& raw, const char* bytes, size_t length);
// SIGWINCH and SIGCONT write one byte 'W' to this descriptor (-1: none): the screen is to be sent
// again whole.
void setResizeWakeFd(int fd);
// Puts the terminal back and disarms the restore; does nothing when it is not armed.
void restoreTerminal();

}  // namespace kestrel

// The watched registers, drawn in the watch window and live during runs, and the watchregs command.
#pragma once

namespace kestrel {

struct Simulator;

// Draws the watch items at the watch window's origin, eight to a row: "0" and the register number,
// ": " and the value, all in upper-case hex. Also in layouts that do not show the watch window.
void drawWatchItems(Simulator& sim);

}  // namespace kestrel

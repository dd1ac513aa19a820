// The full-screen window layout, as far as the rest of the program calls it.
#pragma once

#include <cstdint>

namespace kestrel {

struct Simulator;

// Repaints the windows before each prompt (nothing while they are not shown).
void refreshWindows(Simulator& sim);
// Moves the code and where windows to follow the program counter after a run.
void reanchorWindows(Simulator& sim);

// Frame attributes: normal, and the window that has the focus.
constexpr uint8_t frameNormal = 0x07;
constexpr uint8_t frameFocused = 0x0E;
// Draws window w's frame line with its title (for the command window also " [INS] " or
// " [OVR] "); nothing when the window is not shown.
void drawFrame(Simulator& sim, int window, uint8_t attribute);
// Whether window w is shown and can take the focus (Ctrl-Tab visits it).
bool windowTakesFocus(const Simulator& sim, int window);
// Runs window w's key handler: it highlights the window, pages through it with the cursor keys
// and returns when the user presses Ctrl-Tab there.
void runWindowKeyHandler(Simulator& sim, int window);
// Re-establishes the video mode, puts the console cursor at the top left, redraws every frame with
// window focusedWindow highlighted, and repaints the windows. The command window's text is lost.
void rebuildScreen(Simulator& sim, int focusedWindow);

}  // namespace kestrel

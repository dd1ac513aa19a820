// Screen services the run engine calls that are not built yet: each does nothing.
#include "screen/user_screen.h"
#include "screen/watch_registers.h"

namespace kestrel {

void swapScreens(Simulator&) {}
void drawWatchItems(Simulator&) {}

}  // namespace kestrel

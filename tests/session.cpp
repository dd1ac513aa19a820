/*
 * Reads one command line and dispatches it unless input has ended.
 */
#include "session.h"

#include "screen/line_editor.h"

namespace kestrel::test {

void Session::runOnePass() {
    readLine(sim, ">", sim.line.text);
    if (!sim.console.endOfInput) dispatchLine(sim);
}

}  // namespace kestrel::test

// Run-control state shared by the run commands and the run engine; the state itself lives with
// the engine.
#pragma once

#include "cpu/run_state.h"

namespace kestrel {

// The text printed after "Breakpoint: "; empty for None and for codes outside the table.
const char* stopReasonText(StopReason reason);

}  // namespace kestrel

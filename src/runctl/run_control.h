// The stop reasons' texts for the run commands. The run state itself (RunControl, StopReason) is
// the engine's, in cpu/run_state.h.
#pragma once

#include "cpu/run_state.h"

namespace kestrel {

// The text printed after "Breakpoint: "; empty for None and for codes outside the table.
const char* stopReasonText(StopReason reason);

}  // namespace kestrel

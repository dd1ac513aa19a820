// The stimulus player as the run engine calls it.
#pragma once

namespace kestrel {

struct Simulator;

// Once before the first instruction of every run: positions the stimulus at the stopwatch time.
void syncStimulus(Simulator& sim);
// Every instruction cycle, after runCycles has advanced: applies the event that is due.
void stimulusCycle(Simulator& sim);

}  // namespace kestrel

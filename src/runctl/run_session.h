// Everything around a run that is not the chip's: the screens, the pin processing before the first
// instruction, the watched registers, the oscilloscope's trace area, the host time the run starts
// at and the platform's event sources. Cpu::run calls the two halves through its hooks, after it
// has cleared the stop reason and the run's counters and before it adds the run to the totals.
#pragma once

namespace kestrel {

struct Simulator;

void beginRunSession(Simulator& sim);
void endRunSession(Simulator& sim);

// Held by every run command from its first moment to its end, so that a stop asked for at any
// point of it (Ctrl-C, SIGINT in batch mode, right Shift + Esc) ends the command rather than being
// lost or ending Kestrel.
class RunCommandScope {
public:
    explicit RunCommandScope(Simulator& sim);
    ~RunCommandScope();
    RunCommandScope(const RunCommandScope&) = delete;
    RunCommandScope& operator=(const RunCommandScope&) = delete;

    // Before a run: false, with a message, when the run would need the tick (a time limit, the
    // start-up limit on a run's host time) and the tick could not be had.
    bool runMayStart();

private:
    Simulator& sim;
    bool ticking;
    char reason[96] = {};
};

// Between the runs of one command: true when a stop was asked for since the last run began (the
// stop request is taken), or when the key waiting is Esc or Ctrl-C (it is read; any other waiting
// key is read and dropped), or when the command is out of time (its stop report is printed).
bool stopAskedBetweenRuns(Simulator& sim);

}  // namespace kestrel

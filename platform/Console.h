#pragma once

namespace verlanto {

// Whether standard error is a terminal that a person watches (a progress bar is drawn
// there only then).
bool StandardErrorIsTerminal();

// From now on, a stop from outside (an interrupt such as Ctrl-C, a termination request,
// the terminal closing) first calls `cleanUp`, then ends the process as that stop would
// have. `cleanUp` runs where a signal handler runs: it may neither allocate nor lock.
void CleanUpOnStop(void (*cleanUp)());

// Ends the line on standard error (a progress bar's), with nothing else in between. Safe
// where a signal handler runs.
void EndStandardErrorLine() noexcept;

}  // namespace verlanto

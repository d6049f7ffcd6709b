#pragma once

namespace verlanto {

// The system's number of this process, unique among the processes running now: it keeps
// the temporary names two programs make in one folder apart.
unsigned long ProcessId();

}  // namespace verlanto

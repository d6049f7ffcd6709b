/*
 * Passes on getpid's number in the unsigned type callers share.
 */
#include <unistd.h>

#include "platform/Process.h"

namespace verlanto {

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace verlanto

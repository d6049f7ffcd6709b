/*
 * Gives the number Windows has assigned to the calling process.
 */
#include <windows.h>

#include "platform/Process.h"

namespace verlanto {

unsigned long ProcessId() { return GetCurrentProcessId(); }

}  // namespace verlanto

/*
 * Runs one registered clean-up when SIGINT, SIGTERM or SIGHUP arrives, then lets that signal end
 * the process.
 */
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "platform/Console.h"

namespace verlanto {

namespace {

void (*gCleanUp)() = nullptr;

void Stop(int signal) {
    // Clean-up comes first: the signal raised again below, back at its default action, ends the
    // process.
    if (gCleanUp != nullptr) gCleanUp();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void EndStandardErrorLine() noexcept { (void)!::write(STDERR_FILENO, "\n", 1); }

void CleanUpOnStop(void (*cleanUp)()) {
    gCleanUp = cleanUp;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, Stop);
}

}  // namespace verlanto

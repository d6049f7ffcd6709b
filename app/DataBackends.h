#pragma once

#include <memory>

namespace verlanto {

// Where the program reads its stations from.
enum class StationChoice {
    // The platform's own: on Windows ADO with the installed providers and the system's
    // OLE DB enumerator; elsewhere the embedded station, the only one there is.
    System,
    // The embedded station (the demo) on every platform.
    Embedded,
};

// "--demo-station" among the program's arguments chooses the embedded station.
StationChoice StationChoiceFromArguments(int argc, const char* const* argv);

// What the data backends need while the program runs: on Windows the calling thread's
// COM apartment (single-threaded, as the windows' thread needs); nothing elsewhere.
// Create it on the thread that runs the windows, before any connection opens.
class BackendSession {
  public:
    BackendSession();  // a failure to enter COM throws std::runtime_error
    ~BackendSession();
    BackendSession(const BackendSession&) = delete;
    BackendSession& operator=(const BackendSession&) = delete;

  private:
    bool entered_ = false;
};

// Registers the providers of "SQLOLEDB.1" and "WinCCOLEDBProvider.1" and the enumerator of
// "SQLOLEDB Enumerator" for the choice.
void RegisterDataBackends(StationChoice choice);

}  // namespace verlanto

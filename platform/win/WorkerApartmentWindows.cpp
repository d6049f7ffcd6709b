#include <objbase.h>

#include "platform/WorkerApartment.h"

namespace verlanto {

// A thread that is already in an apartment keeps it (RPC_E_CHANGED_MODE, nothing to
// leave); one that cannot enter goes on, and the first COM object it asks for names the
// failure.
WorkerApartment::WorkerApartment()
    : entered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}

WorkerApartment::~WorkerApartment() {
    if (entered_) CoUninitialize();
}

}  // namespace verlanto

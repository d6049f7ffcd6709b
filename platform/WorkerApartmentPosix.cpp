#include "platform/WorkerApartment.h"

namespace verlanto {

// The data sources here need nothing of a thread.
WorkerApartment::WorkerApartment() = default;

WorkerApartment::~WorkerApartment() = default;

}  // namespace verlanto

#pragma once

namespace verlanto {

// Every thread the program starts that may open or read a data source holds one for its
// whole life, before its first connection and after its last is gone. On Windows the
// thread joins COM's multithreaded apartment while it lives (ADO and the providers are
// COM objects, and COM refuses to create any on a thread that never entered it); on other
// systems it does nothing.
class WorkerApartment {
  public:
    WorkerApartment();
    ~WorkerApartment();
    WorkerApartment(const WorkerApartment&) = delete;
    WorkerApartment& operator=(const WorkerApartment&) = delete;

  private:
    bool entered_ = false;
};

}  // namespace verlanto

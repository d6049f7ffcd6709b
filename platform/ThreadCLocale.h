#pragma once

#include <cstdint>
#include <string>

namespace verlanto {

// While it lives, the C library formats and reads numbers on this thread as in the C
// locale ("8.4"), whatever locale the process has; other threads keep theirs, and this
// thread's own is back when it ends, also after an exception. For libraries that write a
// file format with printf: the toolkit installs the user's locale for the whole process.
class ThreadCLocale {
  public:
    ThreadCLocale();  // throws std::bad_alloc when the C locale cannot be had
    ~ThreadCLocale();
    ThreadCLocale(const ThreadCLocale&) = delete;
    ThreadCLocale& operator=(const ThreadCLocale&) = delete;

  private:
    std::uintptr_t previous_ = 0;  // the thread's locale object, where the system has one
    int previousMode_ = 0;         // or the thread's locale mode and its locale's name
    std::string previousName_;
};

}  // namespace verlanto

#pragma once

#include "platform/Regional.h"

namespace verlanto {

// Puts regional settings in place for one scope and restores the previous ones. Free of
// the toolkit, so that the Windows tests use it too.
class RegionalScope {
  public:
    explicit RegionalScope(const RegionalSettings& settings) : previous_(SetRegional(settings)) {}
    ~RegionalScope() { SetRegional(previous_); }
    RegionalScope(const RegionalScope&) = delete;
    RegionalScope& operator=(const RegionalScope&) = delete;

  private:
    RegionalSettings previous_;
};

}  // namespace verlanto

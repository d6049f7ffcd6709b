#pragma once

#include <ctime>

namespace verlanto {

// The calendar fields of a moment on the user's clock (time zone and daylight saving
// time of the system). False, with `local` untouched, when the system cannot tell.
bool LocalTime(std::time_t moment, std::tm& local);

// How far the user's clock is ahead of UTC at a moment, in seconds; 0 when the system
// cannot tell.
long LocalUtcOffset(std::time_t moment);

}  // namespace verlanto

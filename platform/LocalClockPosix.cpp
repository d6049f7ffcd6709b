/*
 * Reads the user's clock with localtime_r, which fills the caller's buffer, not a shared one.
 */
#include "platform/LocalClock.h"

namespace verlanto {

bool LocalTime(std::time_t moment, std::tm& local) {
    std::tm fields{};
    if (localtime_r(&moment, &fields) == nullptr) return false;
    local = fields;
    return true;
}

long LocalUtcOffset(std::time_t moment) {
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) return 0;
    // Seconds east of UTC, daylight saving included: 7200 at UTC+2.
    return static_cast<long>(local.tm_gmtoff);
}

}  // namespace verlanto

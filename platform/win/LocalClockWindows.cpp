#include "platform/LocalClock.h"

namespace verlanto {

bool LocalTime(std::time_t moment, std::tm& local) {
    std::tm fields{};
    if (localtime_s(&fields, &moment) != 0) return false;
    local = fields;
    return true;
}

long LocalUtcOffset(std::time_t moment) {
    std::tm local{};
    if (localtime_s(&local, &moment) != 0) return 0;
    // The local fields read as if they were UTC give the moment shifted by the offset.
    const std::time_t shifted = _mkgmtime(&local);
    if (shifted == static_cast<std::time_t>(-1)) return 0;
    return static_cast<long>(shifted - moment);
}

}  // namespace verlanto

#pragma once

#include <string>

namespace verlanto {

// What the selection dialog's controls say about the request to compose.
struct RequestSelection {
    enum class Tag { ById, ByName };
    enum class Time { Everything, Interval, LastData };

    Tag tag = Tag::ById;
    int id = 3;        // the ID box's value, as typed: it may lie outside 1 .. 9999
    std::string name;  // the name box's text, taken as it stands
    Time time = Time::Everything;
    double begin = 0.0;  // OLE dates
    double end = 0.0;
    double span = 0.0;  // only its time of day is used
};

// The request text "TAG:R,<tag>,<begin>,<end>" for the archive provider. Its times are
// written "yyyy-MM-dd HH:mm:ss" with ":" whatever the user's time separator: that is the
// provider's syntax, and a request written with "." (Finnish settings, say) would be
// refused. Nothing else is checked: the provider judges the result.
std::string BuildRequestText(const RequestSelection& selection, double tomorrow);

}  // namespace verlanto

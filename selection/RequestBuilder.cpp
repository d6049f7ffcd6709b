/*
 * Composes the request from left to right: the tag by number or quoted name, then a begin and an
 * end whose form depends on the chosen kind of time.
 */
#include "selection/RequestBuilder.h"

#include "platform/Regional.h"
#include "viewer/DisplayFormatter.h"

namespace verlanto {

namespace {

constexpr const char* kDateTimePattern = "yyyy-MM-dd HH:mm:ss";
constexpr const char* kTimePattern = "HH:mm:ss";
// Brings its own comma, so only the end is left to append.
constexpr const char* kEarliestBegin = "1980-01-01 00:00:00, ";
constexpr const char* kSpanDate = "0000-00-00 ";
// Finishes the begin with its milliseconds and adds an end of zeros: a span of 01:30:00 gives
// "0000-00-00 01:30:00.000,0000-00-00 00:00:00.000".
constexpr const char* kSpanToNow = ".000,0000-00-00 00:00:00.000";

}  // namespace

// The value of tomorrow is used only for Everything, as its end; the other two kinds take their
// times from the selection.
std::string BuildRequestText(const RequestSelection& selection, double tomorrow) {
    const RegionalSettings settings;  // the provider's separators
    std::string request = "TAG:R,";
    if (selection.tag == RequestSelection::Tag::ById) {
        request += std::to_string(selection.id);
    } else {
        request += '\'';
        request += selection.name;
        request += '\'';
    }
    request += ',';
    switch (selection.time) {
        case RequestSelection::Time::Everything:
            request += kEarliestBegin;
            request += FormatDatePattern(kDateTimePattern, tomorrow, settings);
            break;
        case RequestSelection::Time::Interval:
            request += FormatDatePattern(kDateTimePattern, selection.begin, settings);
            request += ',';
            request += FormatDatePattern(kDateTimePattern, selection.end, settings);
            break;
        case RequestSelection::Time::LastData:
            request += kSpanDate;
            request += FormatDatePattern(kTimePattern, selection.span, settings);
            request += kSpanToNow;
            break;
    }
    return request;
}

}  // namespace verlanto

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "aggregate/Aggregate.h"

namespace verlanto {

class StationClause;

// An archive request "TAG:R,<tag>,<begin>,<end>[,<SQL clause>][,<time step>]" taken apart.
struct StationRequest {
    // The tag: a ValueID, or a ValueName when byName.
    bool byName = false;
    std::int64_t valueId = 0;
    std::string valueName;
    // An absolute range (begin and end as written, to the millisecond), or a span
    // that ends at the station's current time.
    bool isSpan = false;
    std::int64_t beginMs = 0;  // milliseconds since 1899-12-30 00:00:00
    std::int64_t endMs = 0;
    std::int64_t spanMs = 0;
    // "[WHERE ...] [ORDER BY ...]", read, and its text without the quotes; null without one.
    std::shared_ptr<const StationClause> clause;
    std::string clauseText;
    // 'TIMESTEP=x,y'.
    std::optional<TimeStep> timeStep;
    // The length of the text before the time step's field and its comma: the request for
    // the values the time step groups.
    std::size_t withoutTimeStep = 0;
};

// Either the request or the reason it was refused (which field, with the request quoted).
struct StationRequestParse {
    std::optional<StationRequest> request;
    std::string error;
};

// Pure: no clock, no environment, no files.
StationRequestParse ParseStationRequest(std::string_view text);

// The OLE date of a time given in milliseconds since 1899-12-30, through the writers'
// formula, so that a bound equals a stored time stamp of the same written time.
double OleDateFromMilliseconds(std::int64_t milliseconds);

// The inclusive range of a request as OLE dates; nowMs is the station's current time.
void StationRequestRange(const StationRequest& request, std::int64_t nowMs, double& begin,
                         double& end);

// The same range in milliseconds since 1899-12-30.
void StationRequestRangeMs(const StationRequest& request, std::int64_t nowMs, std::int64_t& begin,
                           std::int64_t& end);

// The station's current time in milliseconds since 1899-12-30: VERLANTO_STATION_NOW
// ("yyyy-MM-dd HH:mm:ss", UTC) when set, the system clock otherwise. Throws
// EOleException when the variable holds something else.
std::int64_t StationNowMilliseconds();

}  // namespace verlanto

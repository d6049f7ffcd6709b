#pragma once

#include <cstdint>
#include <memory>

namespace verlanto {

class ResultSet;
struct StationRequest;

// The answer to a request with an SQL clause or a time step, made from its plain answer
// (the tag's rows in the request's range, ascending by time, with the five archive
// columns): the rows the WHERE condition keeps, grouped by the time step into intervals
// of [beginMs, endMs], then sorted by ORDER BY (a stable sort: rows that compare equal
// stay in time order). A request with neither gets the plain answer back unchanged.
std::shared_ptr<const ResultSet> ShapeArchiveAnswer(std::shared_ptr<const ResultSet> plain,
                                                    const StationRequest& request,
                                                    std::int64_t beginMs, std::int64_t endMs);

}  // namespace verlanto

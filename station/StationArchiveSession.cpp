/*
 * Turns a request's text into a result set: the request is parsed, its time range worked out, the
 * plain rows fetched through the shared cache, and the clause or time step applied to them last. A
 * request that does not parse and a time step with too many intervals both end as EOleException.
 */
#include "station/StationArchiveSession.h"

#include "aggregate/Aggregate.h"
#include "datasource/Errors.h"
#include "station/StationArchiveCache.h"
#include "station/StationRequest.h"
#include "station/StationShapedAnswer.h"

namespace verlanto {

StationArchiveSession::StationArchiveSession(std::shared_ptr<StationArchiveCache> cache,
                                             std::string subject, std::filesystem::path file)
    : cache_(std::move(cache)), subject_(std::move(subject)), file_(std::move(file)) {}

std::shared_ptr<const ResultSet> StationArchiveSession::Execute(const std::string& commandText) {
    const StationRequestParse parsed = ParseStationRequest(commandText);
    if (!parsed.request) throw EOleException(parsed.error);
    const StationRequest& request = *parsed.request;
    // Read once, so that the range in doubles and the range in milliseconds rest on the same
    // moment.
    const std::int64_t now = request.isSpan ? StationNowMilliseconds() : 0;
    double begin = 0, end = 0;
    StationRequestRange(request, now, begin, end);
    // A clause or a time step works on the plain answer, outside the cache's lock.
    std::int64_t beginMs = 0, endMs = 0;
    StationRequestRangeMs(request, now, beginMs, endMs);
    auto plain = cache_->Answer(subject_, file_, request, begin, end);
    try {
        return ShapeArchiveAnswer(std::move(plain), request, beginMs, endMs);
    } catch (const TooManyIntervals& e) {
        // The message counts the time step as field 6 when the request has a clause, otherwise as
        // field 5.
        const std::string step = TimeStepField(*request.timeStep);  // in single quotes
        throw EOleException("Cannot answer the archive request: " +
                            std::string(request.clause ? "field 6" : "field 5") +
                            " (time step) \"" + step.substr(1, step.size() - 2) +
                            "\": " + e.what());
    }
}

}  // namespace verlanto

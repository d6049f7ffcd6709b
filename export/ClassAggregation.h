#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aggregate/Aggregate.h"
#include "viewer/TagBuffers.h"

namespace verlanto {

// The export's time step over a whole class: every tag's raw values, database after
// database in time order, go through one aggregation, so an interval that spans two
// segment databases gives one row. The joined answers hold one row per interval and tag,
// with the five columns of an archive answer.
class ClassAggregation : public AnswerJoin {
  public:
    ClassAggregation(const TimeStep& step, std::int64_t beginMs, std::int64_t endMs,
                     std::vector<ArchivedTag> tags, std::string className);

    void Take(const DatabaseAnswers& answers) override;
    void Finish(DatabaseAnswers& joined) override;

  private:
    void TakeTag(std::size_t n, const DatabaseAnswers& answers);
    std::vector<ArchivedTag> tags_;
    std::string className_;
    std::vector<IntervalAggregator> aggregators_;
    std::vector<double> lastTimes_;
};

// For a request with a time step: the request without it, which the export sends to
// every class database, and the aggregation that joins their answers; null for a request
// without one. A span ends at the station's current time. Throws EExportUsage where the request
// also orders its rows (ORDER BY), since the values are grouped in time order.
struct ExportAggregation {
    std::string rawRequest;
    TimeStep step;
    std::int64_t beginMs = 0, endMs = 0;
};
std::unique_ptr<ExportAggregation> SplitTimeStep(const std::string& request);

}  // namespace verlanto

#include "station/StationArchiveSession.h"

#include "datasource/Errors.h"
#include "station/StationArchiveCache.h"
#include "station/StationRequest.h"

namespace verlanto {

StationArchiveSession::StationArchiveSession(std::shared_ptr<StationArchiveCache> cache,
                                             std::string subject, std::filesystem::path file)
    : cache_(std::move(cache)), subject_(std::move(subject)), file_(std::move(file)) {}

std::shared_ptr<const ResultSet> StationArchiveSession::Execute(const std::string& commandText) {
    const StationRequestParse parsed = ParseStationRequest(commandText);
    if (!parsed.request) throw EOleException(parsed.error);
    double begin = 0, end = 0;
    StationRequestRange(*parsed.request, parsed.request->isSpan ? StationNowMilliseconds() : 0,
                        begin, end);
    return cache_->Answer(subject_, file_, *parsed.request, begin, end);
}

}  // namespace verlanto

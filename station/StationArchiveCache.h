#pragma once

// The archive provider's databases in memory and the rules for what stays there. Internal
// to the station's archive provider.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "datasource/Provider.h"
#include "station/StationArchive.h"
#include "station/StationArchiveScan.h"
#include "station/StationFileIdentity.h"
#include "station/StationRequest.h"

namespace verlanto {

// The databases read so far, by file. Shared by every session of the provider, which
// may be used from several threads (a view reads the next database on a thread of its
// own): one request is answered at a time. An answer, once returned, is immutable and
// may be read anywhere.
class StationArchiveCache {
  public:
    StationArchiveCache(std::size_t budget, std::size_t splitRows)
        : budget_(budget), splitRows_(splitRows) {}

    std::shared_ptr<const ResultSet> Answer(const std::string& subject,
                                            const std::filesystem::path& file,
                                            const StationRequest& request, double begin,
                                            double end) {
        const std::lock_guard lock(mutex_);
        return AnswerLocked(subject, file, request, begin, end);
    }

    StationArchiveProvider::Statistics Stats() const {
        const std::lock_guard lock(mutex_);
        return stats_;
    }

  private:
    std::shared_ptr<const ResultSet> AnswerLocked(const std::string& subject,
                                                  const std::filesystem::path& file,
                                                  const StationRequest& request, double begin,
                                                  double end);

    struct Entry {
        StationFileIdentity identity;
        std::shared_ptr<const station_archive::LoadedArchive> loaded;
        // Tags asked for since the database was first met (or last released).
        std::unordered_set<std::int64_t> requested;
        // Set when the budget made the database leave memory while a pass over its tags
        // was still going on: reading it again would thrash, so range queries answer
        // until every tag it held (heldTags) has been asked for.
        bool rangeOnly = false;
        std::vector<std::int64_t> heldTags;
        std::optional<std::vector<std::pair<std::string, std::int64_t>>> names;
        std::uint64_t lastUse = 0;
    };

    void Release(Entry& entry);
    bool AllRequested(const Entry& entry, const std::vector<std::int64_t>& tags) const;
    std::optional<std::int64_t> FindTag(Entry& entry, const std::string& subject,
                                        const std::filesystem::path& file, const std::string& name);
    bool MakeRoom(const std::string& key, std::size_t bytes);
    struct SizeEstimate {
        std::size_t rows = 0;
        std::size_t tags = 0;  // 0 when the tag list cannot tell
        // Time and value take 16 bytes a row while the database is read (less once its
        // tags share their times); Quality and Flags take nothing while they keep one
        // value, as they mostly do.
        std::size_t Bytes() const { return rows * 16; }
    };
    SizeEstimate Estimate(const std::string& subject, const std::filesystem::path& file);
    std::shared_ptr<const station_archive::LoadedArchive> Load(const std::string& subject,
                                                               const std::filesystem::path& file,
                                                               const SizeEstimate& estimate);
    std::shared_ptr<const ResultSet> RangeQuery(const std::string& subject,
                                                const std::filesystem::path& file,
                                                std::int64_t valueId, double begin, double end);

    mutable std::mutex mutex_;
    std::size_t budget_;
    std::size_t splitRows_;
    std::map<std::string, Entry> entries_;
    std::uint64_t clock_ = 0;
    StationArchiveProvider::Statistics stats_;
};

}  // namespace verlanto

#pragma once

// The archive provider's databases in memory and the rules for what stays there. Internal
// to the station's archive provider.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "datasource/Provider.h"
#include "station/StationArchive.h"
#include "station/StationArchiveScan.h"
#include "station/StationFileIdentity.h"
#include "station/StationRequest.h"

namespace verlanto {

namespace station_archive {
class ArchiveRead;
}

// The databases read so far, by file. Shared by every session of the provider, which
// may be used from several threads (a view reads the next database on a thread of its
// own): one request is answered at a time. An answer, once returned, is immutable and
// may be read anywhere.
//
// The views ask for the tags of a database one after another ("a pass"), and a logger
// may commit into it meanwhile. Every answer of a pass comes from one state of the file:
// the pass keeps one read of the file (its read transaction) from its first request to
// its end, and the range queries, the tag list and the reading of the whole database all
// go through it. A pass ends once every tag the database holds has been asked for, when a
// tag is asked for again (another view), or when no request has come for `passGap`; the
// next request begins another pass, which sees what was committed since.
class StationArchiveCache {
  public:
    StationArchiveCache(std::size_t budget, std::size_t splitRows,
                        std::chrono::milliseconds passGap);
    ~StationArchiveCache();
    StationArchiveCache(const StationArchiveCache&) = delete;
    StationArchiveCache& operator=(const StationArchiveCache&) = delete;

    std::shared_ptr<const ResultSet> Answer(const std::string& subject,
                                            const std::filesystem::path& file,
                                            const StationRequest& request, double begin,
                                            double end);

    StationArchiveProvider::Statistics Stats() const {
        const std::lock_guard lock(mutex_);
        return stats_;
    }

  private:
    using Clock = std::chrono::steady_clock;

    struct Entry {
        // The file as the loaded database, the tag list and the pass going on saw it.
        StationFileIdentity identity;
        std::shared_ptr<const station_archive::LoadedArchive> loaded;
        // The read of the pass going on; null between passes (and, past the limit of
        // reads kept open, while the pass answers from memory).
        std::unique_ptr<station_archive::ArchiveRead> read;
        // Tags asked for in the pass going on; empty between passes.
        std::unordered_set<std::int64_t> requested;
        Clock::time_point lastRequest;
        // Set when the budget made the database leave memory while a pass over its tags
        // was still going on: reading it again would thrash, so range queries answer
        // until every tag it held (heldTags) has been asked for.
        bool rangeOnly = false;
        std::vector<std::int64_t> heldTags;
        std::optional<std::vector<std::pair<std::string, std::int64_t>>> names;
        std::uint64_t lastUse = 0;
    };

    std::shared_ptr<const ResultSet> AnswerLocked(const std::string& subject,
                                                  const std::filesystem::path& file,
                                                  const StationRequest& request, double begin,
                                                  double end);
    void BeginPass(Entry& entry, const std::string& subject, const std::filesystem::path& file);
    void EndPass(Entry& entry);
    // The pass's read, opened again where the limit of open reads closed it.
    station_archive::ArchiveRead& ReadOf(Entry& entry, const std::string& subject,
                                         const std::filesystem::path& file);
    void KeepReadsWithinLimit(const Entry& keep);
    void EndIdlePasses();  // the thread that ends passes no request continues

    void Release(Entry& entry);
    bool AllRequested(const Entry& entry, const std::vector<std::int64_t>& tags) const;
    void ReadTagList(Entry& entry, station_archive::ArchiveRead& read);
    std::optional<std::int64_t> FindTag(const Entry& entry, const std::string& subject,
                                        const std::string& name);
    bool MakeRoom(const std::string& key, std::size_t bytes);
    struct SizeEstimate {
        std::size_t rows = 0;
        std::size_t tags = 0;  // 0 when the tag list cannot tell
        // Time and value take 16 bytes a row while the database is read (less once its
        // tags share their times); Quality and Flags take nothing while they keep one
        // value, as they mostly do.
        std::size_t Bytes() const { return rows * 16; }
    };
    SizeEstimate Estimate(station_archive::ArchiveRead& read);
    std::shared_ptr<const station_archive::LoadedArchive> Load(station_archive::ArchiveRead& read,
                                                               const SizeEstimate& estimate);
    std::shared_ptr<const ResultSet> RangeQuery(station_archive::ArchiveRead& read,
                                                std::int64_t valueId, double begin, double end);

    mutable std::mutex mutex_;
    std::size_t budget_;
    std::size_t splitRows_;
    std::chrono::milliseconds passGap_;
    std::map<std::string, Entry> entries_;
    std::uint64_t clock_ = 0;
    StationArchiveProvider::Statistics stats_;
    std::condition_variable idleWake_;
    bool stopping_ = false;
    std::thread idleEnder_;  // started with the first pass
};

}  // namespace verlanto

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "datasource/Provider.h"

namespace verlanto {

class StationArchiveCache;

// "WinCCOLEDBProvider.1" of the embedded station: answers archive requests
// ("TAG:R,<tag>,<begin>,<end>") from the archive databases of an instance.
//
// The views send one request per tag and database, and a logger interleaves all tags
// in its files, so a range query per request touches every page of the database once
// per tag. The provider therefore reads a database whole, sequentially (a large one in
// two halves at once), once another tag of it is asked for, and answers from memory; a
// database stays loaded until every tag it holds has been asked for, or until the
// memory budget needs its place. A single request (one tag of a database) is answered
// by one indexed range query. The tags of a database asked for one after another are
// answered from one state of its file, however a logger writes into it meanwhile. Sessions may be
// used from several threads; the loaded databases are shared by all of them, and one request is
// answered at a time.
class StationArchiveProvider : public Provider {
  public:
    struct Statistics {
        std::int64_t rangeQueries = 0;   // requests answered by an indexed range query
        std::int64_t memoryAnswers = 0;  // requests answered from a loaded database
        std::int64_t loads = 0;          // whole databases read
        std::int64_t splitLoads = 0;     // of those, read in two parts at once
        std::int64_t drops = 0;          // loaded databases released after every tag was asked for
        std::int64_t evictions = 0;      // loaded databases released for the memory budget
        std::size_t loadedBytes = 0;     // memory held by loaded databases now
        std::size_t peakLoadedBytes = 0;
    };

    // 1 GiB: a few large databases side by side (a tag-by-tag pass over a class keeps
    // every database of the class loaded).
    static constexpr std::size_t kDefaultMemoryBudget = std::size_t(1) << 30;

    // A database of at least this many rows is read in two parts at once, on two
    // connections and threads: reading is most of the work of a pass over a class, and
    // the machines this runs on have more than one core.
    static constexpr std::size_t kDefaultSplitRows = std::size_t(1) << 16;

    // The views ask for a database's tags one right after another; a pause this long
    // ends a pass over them (see StationArchiveCache), and with it the read it keeps; with
    // no pause, every request reads the file as it is then.
    static constexpr std::chrono::milliseconds kDefaultPassGap{2000};

    explicit StationArchiveProvider(std::size_t memoryBudget = kDefaultMemoryBudget,
                                    std::size_t splitRows = kDefaultSplitRows,
                                    std::chrono::milliseconds passGap = kDefaultPassGap);
    ~StationArchiveProvider() override;

    std::unique_ptr<ProviderSession> Open(const ConnectionClauses& clauses) override;

    Statistics Stats() const;  // a snapshot

  private:
    std::shared_ptr<StationArchiveCache> cache_;
};

// Turns SQLite's memory statistics off for the process, when SQLite has not been used
// yet: with them on, every allocation SQLite makes takes one process-wide lock, and the
// two parts of a database read at once take turns on it instead of running side by
// side. The program reads no statistics. It also lets page caches grow a page at a time
// instead of starting with a block of pages. Call it at
// start-up, before any thread uses SQLite; the provider's constructor does. Returns whether the
// setting applies.
bool ConfigureSqliteForParallelReads();

}  // namespace verlanto

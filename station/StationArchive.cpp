#include "station/StationArchive.h"

#include <sqlite3.h>

#include "datasource/Errors.h"
#include "station/Station.h"
#include "station/StationArchiveCache.h"
#include "station/StationArchiveSession.h"
#include "station/StationSqlite.h"

namespace verlanto {

bool ConfigureSqliteForParallelReads() {
    // Once SQLite is initialized the setting is refused (SQLITE_MISUSE) and stays as it was.
    static const bool applied = [] {
        if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK) return false;
        // No page cache starts with a block of 20 pages (about 85 KB) taken at once: the
        // databases are memory-mapped, so the connections that read a database whole
        // fetch few pages through their cache, and a range query's cache grows a page at
        // a time as before.
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        return true;
    }();
    return applied;
}

StationArchiveProvider::StationArchiveProvider(std::size_t memoryBudget, std::size_t splitRows)
    : cache_(std::make_shared<StationArchiveCache>(memoryBudget, splitRows)) {
    ConfigureSqliteForParallelReads();
}

StationArchiveProvider::~StationArchiveProvider() = default;

std::unique_ptr<ProviderSession> StationArchiveProvider::Open(const ConnectionClauses& clauses) {
    const StationInstance instance =
        ResolveStationInstance(clauses.Find("Data Source").value_or(""));
    const std::string catalog = clauses.Find("Catalog").value_or("");
    if (catalog.empty()) {
        throw EOleException("Cannot open an archive of instance " + instance.name +
                            ": the connection names no Catalog");
    }
    const StationDatabase database = ResolveStationDatabase(instance, catalog);
    return std::make_unique<StationArchiveSession>(
        cache_, "database " + QuotedName(database.name) + " of instance " + instance.name,
        database.file);
}

StationArchiveProvider::Statistics StationArchiveProvider::Stats() const { return cache_->Stats(); }

}  // namespace verlanto

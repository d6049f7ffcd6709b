#include "station/StationArchiveRead.h"

#include "datasource/Errors.h"

namespace verlanto::station_archive {

[[noreturn]] void ThrowCorrupt(const std::string& subject, std::int64_t valueId) {
    throw EOleException("Cannot read " + subject + ": a TimeStamp of ValueID " +
                        std::to_string(valueId) +
                        " in ArchiveData is not a date; the archive is damaged");
}

// Prepares a statement on an archive table; a database without archive tables (a
// runtime database, say) is reported as such.
std::unique_ptr<StationStatement> PrepareArchive(sqlite3* db, const std::string& sql,
                                                 const std::string& subject, const char* table) {
    sqlite3_stmt* probe = nullptr;
    const std::string check =
        std::string("SELECT 1 FROM sqlite_master WHERE type='table' AND name='") + table +
        "' COLLATE NOCASE";
    const int rc = sqlite3_prepare_v2(db, check.c_str(), -1, &probe, nullptr);
    if (rc != SQLITE_OK) ThrowStationError(db, rc, subject, "Cannot read");
    const int step = sqlite3_step(probe);
    sqlite3_finalize(probe);
    if (step == SQLITE_DONE) {
        throw EOleException("Cannot read " + subject + ": it holds no archive (no table " + table +
                            ")");
    }
    if (step != SQLITE_ROW) ThrowStationError(db, step, subject, "Cannot read");
    return std::make_unique<StationStatement>(db, sql, subject);
}

ReadTransaction::ReadTransaction(sqlite3* db, const std::string& subject) : db_(db) {
    const int rc = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowStationError(db, rc, subject, "Cannot read");
}

ReadTransaction::~ReadTransaction() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }

}  // namespace verlanto::station_archive

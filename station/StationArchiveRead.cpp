#include "station/StationArchiveRead.h"

#include "datasource/Errors.h"
#include "platform/Utf8Path.h"
#include "station/StationFileIdentity.h"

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

namespace {

// A commit between the look at the file and the first read is met again at most this
// often before the read takes the state it has.
constexpr int kIdentityTries = 8;

[[noreturn]] void ThrowMissing(const std::string& subject, const std::filesystem::path& file) {
    throw EOleException("Cannot read " + subject + ": its file " + Utf8FromPath(file) +
                        " does not exist");
}

}  // namespace

ArchiveRead::ArchiveRead(const std::filesystem::path& file, const std::string& subject,
                         bool busyWait)
    : file_(file), subject_(subject) {
    if (!IdentifyStationFile(file)) ThrowMissing(subject, file);
    db_ = StationSqlite::OpenReadOnly(file, subject);
    if (!busyWait) sqlite3_busy_timeout(db_.get(), 0);
    for (int attempt = 1;; ++attempt) {
        const auto before = IdentifyStationFile(file);
        transaction_.emplace(db_.get(), subject);
        // The first read fixes the state the transaction sees (and, in rollback mode,
        // takes the read lock).
        StationStatement first(db_.get(), "SELECT count(*) FROM sqlite_master", subject);
        first.Step();
        const auto identity = IdentifyReadFile(db_.get(), file);
        if (!identity) ThrowMissing(subject, file);
        identity_ = *identity;
        // The identity belongs to the state read only when no commit came between.
        auto seen = *identity;
        seen.changeCounter = 0;
        if ((before && *before == seen) || attempt == kIdentityTries) break;
        transaction_.reset();
    }
}

ArchiveRead::~ArchiveRead() { transaction_.reset(); }

}  // namespace verlanto::station_archive

#include "station/StationSqlite.h"

#include <cstdio>
#include <fstream>

#include "datasource/Errors.h"
#include "platform/Utf8Path.h"

namespace verlanto {

namespace {

// Large enough to map any station database whole; SQLite caps it at its own limit.
constexpr sqlite3_int64 kMmapBytes = 0x7fff0000;

// A logger commits in a few milliseconds; a reader that meets its lock waits that
// long before it reports the database as locked.
constexpr int kBusyWaitMs = 250;

// Byte 18 of the header is 2 for a database in write-ahead-log mode.
bool InWalMode(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char header[20] = {};
    if (!in.read(header, sizeof header)) return false;
    return header[18] == 2;
}

}  // namespace

std::string QuotedName(const std::string& name) {
    std::string shown = QuoteForMessage(name);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return "\"" + shown + "\"";
}

std::string ReadOnlyUri(const std::filesystem::path& file) {
    // SQLite takes its file names in UTF-8.
    const std::string path = Utf8FromPath(std::filesystem::absolute(file).lexically_normal());
    std::string uri = "file:";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                           c == '~';
        if (plain) {
            uri += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    uri += "?mode=ro";
    // A database in write-ahead-log mode whose log is gone is complete in its file; a
    // plain read-only open would create the log and its index beside it.
    if (InWalMode(file) && !std::filesystem::exists(std::filesystem::path(file) += "-wal")) {
        uri += "&immutable=1";
    }
    return uri;
}

StationSqlite& StationSqlite::operator=(StationSqlite&& other) noexcept {
    if (this != &other) {
        sqlite3_close(db_);
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

StationSqlite::~StationSqlite() { sqlite3_close(db_); }

StationSqlite StationSqlite::OpenReadOnly(const std::filesystem::path& file,
                                          const std::string& subject) {
    // Checked first: SQLite's own message for a missing file says nothing of which.
    if (!std::filesystem::is_regular_file(file)) {
        throw EOleException("Cannot open " + subject + ": its file " + Utf8FromPath(file) +
                            " does not exist");
    }
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(ReadOnlyUri(file).c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    StationSqlite handle(db);
    if (rc != SQLITE_OK) ThrowStationError(db, rc, subject, "Cannot open");
    sqlite3_busy_timeout(db, kBusyWaitMs);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    const std::string pragma = "PRAGMA mmap_size=" + std::to_string(kMmapBytes);
    sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
    return handle;
}

StationStatement::StationStatement(sqlite3* db, const std::string& sql, const std::string& subject)
    : db_(db), subject_(subject) {
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) ThrowStationError(db, rc, subject_, "Cannot read");
}

int StationStatement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) ThrowStationError(db_, rc, subject_, "Cannot read");
    return rc;
}

void ThrowStationError(sqlite3* db, int code, const std::string& subject, const std::string& what) {
    const int primary = code & 0xff;
    std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        reason = "it is locked by a writer (" + reason + ")";
    } else if (primary == SQLITE_NOTADB) {
        reason = "the file is not a SQLite database (" + reason + ")";
    } else if (primary == SQLITE_CORRUPT) {
        reason = "the file is damaged or truncated (" + reason + ")";
    }
    throw EOleException(what + " " + subject + ": " + reason);
}

}  // namespace verlanto

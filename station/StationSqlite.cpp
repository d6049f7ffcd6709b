#include "station/StationSqlite.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "datasource/Errors.h"
#include "platform/Utf8Path.h"

namespace verlanto {

namespace {

// A logger commits in a few milliseconds, but in rollback mode its commit may wait for a
// read to end and then keeps new reads off until it has synced the file, and one that
// commits often leaves short gaps between its locks: a reader that meets a lock tries
// again every millisecond (SQLite's own waits grow to 100 ms and miss the gaps), for
// this long before it reports the database as locked.
constexpr int kBusyWaitMs = 5000;

int WaitForWriter(void*, int attempts) {
    if (attempts >= kBusyWaitMs) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// "file:/path?mode=ro", the path escaped.
std::string PlainUri(const std::filesystem::path& file) {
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
    return uri + "?mode=ro";
}

sqlite3* OpenPlain(const std::string& uri) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    return db;
}

// Byte 18 of the header is 2 for a database in write-ahead-log mode. Read through a
// connection of SQLite's own: a descriptor of ours, closed, would drop every read lock
// the process holds on the file.
bool InWalMode(sqlite3* db) {
    unsigned char header[20] = {};
    return ReadStationFileHeader(db, header, sizeof header) && header[18] == 2;
}

bool InWalMode(const std::filesystem::path& file) {
    sqlite3* db = OpenPlain(PlainUri(file));
    const bool wal = db && InWalMode(db);
    sqlite3_close(db);
    return wal;
}

// A database in write-ahead-log mode whose log is gone is complete in its file; a
// plain read-only open would create the log and its index beside it.
bool ReadAsImmutable(const std::filesystem::path& file, bool wal) {
    return wal && !std::filesystem::exists(std::filesystem::path(file) += "-wal");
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
    std::string uri = PlainUri(file);
    if (ReadAsImmutable(file, InWalMode(file))) uri += "&immutable=1";
    return uri;
}

bool ReadStationFileHeader(sqlite3* db, unsigned char* bytes, int count) {
    sqlite3_file* handle = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &handle) != SQLITE_OK ||
        !handle || !handle->pMethods) {
        return false;
    }
    return handle->pMethods->xRead(handle, bytes, count, 0) == SQLITE_OK;
}

std::optional<StationFileIdentity> IdentifyReadFile(sqlite3* db,
                                                    const std::filesystem::path& file) {
    auto identity = IdentifyStationFile(file);
    unsigned char header[28] = {};
    if (identity && ReadStationFileHeader(db, header, sizeof header)) {
        identity->changeCounter = std::uint32_t(header[24]) << 24 |
                                  std::uint32_t(header[25]) << 16 | std::uint32_t(header[26]) << 8 |
                                  header[27];
    }
    return identity;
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
    // Opened plainly first, to learn the journal mode through SQLite's own descriptor;
    // opening reads nothing yet, so no log is created before it is known to be wanted.
    const std::string uri = PlainUri(file);
    StationSqlite handle(OpenPlain(uri));
    if (ReadAsImmutable(file, handle.db_ && InWalMode(handle.db_))) {
        handle = StationSqlite(OpenPlain(uri + "&immutable=1"));
    }
    sqlite3* db = handle.db_;
    const int rc = db ? sqlite3_errcode(db) : SQLITE_NOMEM;
    if (rc != SQLITE_OK) ThrowStationError(db, rc, subject, "Cannot open");
    sqlite3_busy_handler(db, WaitForWriter, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // Read with read(), never memory-mapped: a file cut short under a mapping kills the
    // process (SIGBUS) where a read gives SQLite a short page it reports as damage.
    sqlite3_exec(db, "PRAGMA mmap_size=0", nullptr, nullptr, nullptr);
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

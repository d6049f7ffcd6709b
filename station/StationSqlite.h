#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace verlanto {

// What tells that a database file changed: the file itself and its write-ahead log.
struct StationFileIdentity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modifiedNs = 0;
    // Bytes 24..27 of the header, counted up by every commit in rollback mode: the
    // modification time alone can miss two commits within the clock's resolution.
    std::uint32_t changeCounter = 0;
    bool hasWal = false;
    std::int64_t walSize = 0, walModifiedNs = 0;
    std::uint64_t walInode = 0;
    bool operator==(const StationFileIdentity&) const = default;
};

// nullopt when the file does not exist (or cannot be examined).
std::optional<StationFileIdentity> IdentifyStationFile(const std::filesystem::path& file);

// An open read-only SQLite connection that closes itself.
class StationSqlite {
  public:
    StationSqlite() = default;
    StationSqlite(StationSqlite&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    StationSqlite& operator=(StationSqlite&& other) noexcept;
    ~StationSqlite();
    sqlite3* get() const { return db_; }

    // Opens `file` read-only, memory-mapped, never creating, changing or locking it for
    // writing. `subject` names the database in messages ("database X of instance Y").
    static StationSqlite OpenReadOnly(const std::filesystem::path& file,
                                      const std::string& subject);

  private:
    explicit StationSqlite(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

// A prepared statement that finalizes itself.
class StationStatement {
  public:
    StationStatement(sqlite3* db, const std::string& sql, const std::string& subject);
    ~StationStatement() { sqlite3_finalize(stmt_); }
    StationStatement(const StationStatement&) = delete;
    StationStatement& operator=(const StationStatement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    // SQLITE_ROW or SQLITE_DONE; anything else throws the provider error.
    int Step();

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string subject_;
};

// A name from outside as a message shows it: between double quotes, cut when very long,
// control characters (a NUL, say) as '?', so that the message stays readable.
std::string QuotedName(const std::string& name);

// The URI that opens `file` read-only ("file:/path?mode=ro", the path escaped).
std::string ReadOnlyUri(const std::filesystem::path& file);

// Throws EOleException: "<what> <subject>: <SQLite's reason>", with a plain reading of
// the codes a user meets (not a database, locked by a writer).
[[noreturn]] void ThrowStationError(sqlite3* db, int code, const std::string& subject,
                                    const std::string& what);

// A TimeStamp that a date can come from: a finite number within the years 1 to 9999.
constexpr double kFirstStationTime = -693593.0;  // 0001-01-01
constexpr double kLastStationTime = 2958466.0;   // 10000-01-01
inline bool IsStationTime(double t) { return t >= kFirstStationTime && t < kLastStationTime; }

}  // namespace verlanto

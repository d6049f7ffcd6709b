#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "station/StationFileIdentity.h"

namespace verlanto {

// An open read-only SQLite connection that closes itself.
class StationSqlite {
  public:
    StationSqlite() = default;
    StationSqlite(StationSqlite&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    StationSqlite& operator=(StationSqlite&& other) noexcept;
    ~StationSqlite();
    sqlite3* get() const { return db_; }

    // Opens `file` read-only, without memory-mapping it, never creating, changing or
    // locking it for writing. `subject` names the database in messages ("database X of instance
    // Y").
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

// The first `count` bytes of the file a connection reads, through SQLite's own descriptor
// of it; false when they cannot be read.
bool ReadStationFileHeader(sqlite3* db, unsigned char* bytes, int count);

// The identity of the file a connection reads, its change counter read through the
// connection; nullopt when the file is gone.
std::optional<StationFileIdentity> IdentifyReadFile(sqlite3* db, const std::filesystem::path& file);

// Throws EOleException: "<what> <subject>: <SQLite's reason>", with a plain reading of
// the codes a user meets (not a database, locked by a writer).
[[noreturn]] void ThrowStationError(sqlite3* db, int code, const std::string& subject,
                                    const std::string& what);

// A TimeStamp that a date can come from: a finite number within the years 1 to 9999.
constexpr double kFirstStationTime = -693593.0;  // 0001-01-01
constexpr double kLastStationTime = 2958466.0;   // 10000-01-01
inline bool IsStationTime(double t) { return t >= kFirstStationTime && t < kLastStationTime; }

}  // namespace verlanto

#pragma once

// How the archive provider reads a database file: its read transaction, its archive tables
// and the file's identity. Internal to the station's archive provider.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "station/StationFileIdentity.h"
#include "station/StationSqlite.h"

namespace verlanto::station_archive {

[[noreturn]] void ThrowCorrupt(const std::string& subject, std::int64_t valueId);

// Prepares a statement on an archive table; a database without archive tables (a
// runtime database, say) is reported as such.
std::unique_ptr<StationStatement> PrepareArchive(sqlite3* db, const std::string& sql,
                                                 const std::string& subject, const char* table);

// Both statements of a range answer see one state of the file.
class ReadTransaction {
  public:
    ReadTransaction(sqlite3* db, const std::string& subject);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

  private:
    sqlite3* db_;
};

// One read of a database file: a connection whose read transaction has begun and read,
// so that every statement on it sees one state of the file however long it is kept, and
// the identity of that state. In rollback mode the read holds a lock that keeps writers
// waiting until it ends; in write-ahead-log mode they go on.
class ArchiveRead {
  public:
    // Throws the provider error naming the database (`subject`) when the file is missing
    // or cannot be read. `busyWait` false: a writer about to commit fails the read at once
    // instead of being waited for.
    ArchiveRead(const std::filesystem::path& file, const std::string& subject,
                bool busyWait = true);
    ~ArchiveRead();
    ArchiveRead(const ArchiveRead&) = delete;
    ArchiveRead& operator=(const ArchiveRead&) = delete;

    sqlite3* Connection() const { return db_.get(); }
    const std::string& Subject() const { return subject_; }
    const std::filesystem::path& File() const { return file_; }
    // The file as it was when the state read was fixed.
    const StationFileIdentity& Identity() const { return identity_; }

  private:
    std::filesystem::path file_;
    std::string subject_;
    StationSqlite db_;
    std::optional<ReadTransaction> transaction_;
    StationFileIdentity identity_;
};

}  // namespace verlanto::station_archive

#pragma once

// How the archive provider reads a database file: its read transaction, its archive tables
// and the file's identity. Internal to the station's archive provider.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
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

}  // namespace verlanto::station_archive

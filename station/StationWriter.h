#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace verlanto {

// Writes one archive database of a station as a logger does: tags first, then rows
// in the order given (time order, tags interleaved), in batched transactions.
// Everything written is committed by Finish() or, at the latest, by the destructor.
class ArchiveWriter {
  public:
    ArchiveWriter(const std::filesystem::path& file, bool create);
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    const std::filesystem::path& File() const { return file_; }

    void AddTag(std::int64_t valueId, const std::string& valueName);
    // timeStamp is an OLE date (days since 1899-12-30); a missing value is stored as NULL.
    void AddRow(std::int64_t valueId, double timeStamp, std::optional<double> value,
                std::int64_t quality = 0, std::int64_t flags = 0);
    // Runs a statement of its own (tests use it to write what a logger never would).
    void Execute(const std::string& sql);
    // Commits what is pending and makes sure the index exists. Harmless when repeated.
    void Finish();

  private:
    void Begin();
    void Commit();
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insertTag_ = nullptr;
    sqlite3_stmt* insertRow_ = nullptr;
    bool inTransaction_ = false;
    std::int64_t pending_ = 0;
};

// Creates and extends station directories: <root>/<instance>/master.db with its
// table sysdatabases, and one <name>.db per database. Only tests, benchmarks and
// the station tool write stations; the program itself never does.
class StationWriter {
  public:
    explicit StationWriter(std::filesystem::path root, std::string instance = "WINCC");

    std::filesystem::path DatabaseFile(const std::string& name) const;

    // A row of sysdatabases only; with createFile, also an empty SQLite file
    // (a database without archive tables, such as a runtime database).
    void AddDatabase(const std::string& name, bool createFile = false);
    // A row of sysdatabases and a new archive database file (which must not exist yet).
    std::unique_ptr<ArchiveWriter> CreateArchiveDatabase(const std::string& name);
    // Opens an existing archive database to append tags and rows; the catalogue is unchanged.
    std::unique_ptr<ArchiveWriter> ExtendArchiveDatabase(const std::string& name);

  private:
    void AddCatalogueRow(const std::string& name);
    std::filesystem::path instanceDir_;
};

}  // namespace verlanto

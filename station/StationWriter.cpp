/*
 * Creates and fills the SQLite files of a station: a catalogue in master.db and one file per
 * database. StationWriter opens the catalogue anew for each row it adds, while an ArchiveWriter
 * keeps one connection and two prepared inserts for its lifetime. Adding a tag or row opens a
 * transaction when none is running; a full batch, Execute or Finish commits it. Failed SQLite
 * calls that are checked end in a std::runtime_error carrying SQLite's own message.
 */
#include "station/StationWriter.h"

#include <sqlite3.h>

#include <stdexcept>
#include <utility>

#include "platform/Utf8Path.h"

namespace verlanto {

namespace {

// Rows per transaction: large enough that commits cost nothing, small enough that
// the journal of one batch stays small.
constexpr std::int64_t kBatchRows = 200000;

// Reads the connection's latest error, so it has to run before another call replaces that error
// and before the connection is closed.
[[noreturn]] void Fail(sqlite3* db, const std::filesystem::path& file, const std::string& what) {
    throw std::runtime_error("Station writer: " + what + " in " + Utf8FromPath(file) + ": " +
                             (db ? sqlite3_errmsg(db) : "out of memory"));
}

sqlite3* OpenForWriting(const std::filesystem::path& file, bool create) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(Utf8FromPath(file).c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. Its message is copied
        // first because closing frees it, and closing a null handle does nothing.
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("Station writer: cannot open " + Utf8FromPath(file) + ": " +
                                 message);
    }
    // Stations are written in one go by tests and the station tool; waiting for the disk
    // after every commit would only make that slow. A writer that dies leaves a station
    // to be written again.
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    return db;
}

// The SQL text itself serves as the description in the error message.
void Exec(sqlite3* db, const std::filesystem::path& file, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, file, sql);
}

}  // namespace

ArchiveWriter::ArchiveWriter(const std::filesystem::path& file, bool create) : file_(file) {
    // Checked here because SQLite's create flag opens an existing file without complaint.
    if (create && std::filesystem::exists(file)) {
        throw std::runtime_error("Station writer: " + Utf8FromPath(file) + " exists already");
    }
    db_ = OpenForWriting(file, create);
    try {
        if (create) {
            Exec(db_, file_,
                 "CREATE TABLE Archive (ValueID INTEGER PRIMARY KEY, ValueName TEXT NOT NULL);"
                 "CREATE TABLE ArchiveData (ValueID INTEGER NOT NULL, TimeStamp REAL NOT NULL,"
                 " RealValue REAL, Quality INTEGER NOT NULL DEFAULT 0,"
                 " Flags INTEGER NOT NULL DEFAULT 0);");
        }
        // The inserts can be prepared only once both tables exist, hence after the creation above.
        // An existing file without these tables fails here.
        if (sqlite3_prepare_v2(db_, "INSERT INTO Archive (ValueID, ValueName) VALUES (?, ?)", -1,
                               &insertTag_, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(db_,
                               "INSERT INTO ArchiveData (ValueID, TimeStamp, RealValue, Quality, "
                               "Flags) VALUES (?, ?, ?, ?, ?)",
                               -1, &insertRow_, nullptr) != SQLITE_OK) {
            Fail(db_, file_, "preparing the inserts");
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handles are
        // released here. Finalizing a statement that was never prepared, still null, does nothing.
        sqlite3_finalize(insertTag_);
        sqlite3_finalize(insertRow_);
        sqlite3_close(db_);
        throw;
    }
}

ArchiveWriter::~ArchiveWriter() {
    try {
        Finish();
    } catch (...) {
        // A destructor cannot report; callers who care call Finish() themselves.
    }
    // Statements go before the connection, since sqlite3_close refuses to close while one is still
    // open.
    sqlite3_finalize(insertTag_);
    sqlite3_finalize(insertRow_);
    sqlite3_close(db_);
}

void ArchiveWriter::Begin() {
    if (!inTransaction_) {
        Exec(db_, file_, "BEGIN");
        inTransaction_ = true;
        pending_ = 0;
    }
}

// The flag is cleared after COMMIT has succeeded, so a failed commit leaves it set and a later
// call tries again.
void ArchiveWriter::Commit() {
    if (inTransaction_) {
        Exec(db_, file_, "COMMIT");
        inTransaction_ = false;
    }
}

// Tags join the running transaction but do not count towards the batch. A valueId already in the
// table breaks the primary key and throws.
void ArchiveWriter::AddTag(std::int64_t valueId, const std::string& valueName) {
    Begin();
    sqlite3_bind_int64(insertTag_, 1, valueId);
    sqlite3_bind_text(insertTag_, 2, valueName.data(), int(valueName.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(insertTag_);
    // Resetting before the check leaves the statement usable after a failure too. The reset
    // reports the failed step's error again, so Fail still finds it.
    sqlite3_reset(insertTag_);
    if (rc != SQLITE_DONE) Fail(db_, file_, "adding tag " + std::to_string(valueId));
}

void ArchiveWriter::AddRow(std::int64_t valueId, double timeStamp, std::optional<double> value,
                           std::int64_t quality, std::int64_t flags) {
    Begin();
    sqlite3_bind_int64(insertRow_, 1, valueId);
    sqlite3_bind_double(insertRow_, 2, timeStamp);
    if (value) {
        sqlite3_bind_double(insertRow_, 3, *value);
    } else {
        // Bindings survive a reset, so without this line a missing value would repeat the previous
        // row's number.
        sqlite3_bind_null(insertRow_, 3);
    }
    sqlite3_bind_int64(insertRow_, 4, quality);
    sqlite3_bind_int64(insertRow_, 5, flags);
    const int rc = sqlite3_step(insertRow_);
    sqlite3_reset(insertRow_);
    if (rc != SQLITE_DONE) Fail(db_, file_, "adding a row of tag " + std::to_string(valueId));
    // With 450000 rows, commits fall after rows 200000 and 400000, and Finish commits the last
    // 50000. The next insert after a commit starts a new transaction and a new count.
    if (++pending_ >= kBatchRows) Commit();
}

void ArchiveWriter::Execute(const std::string& sql) {
    // Ends the batch first, so that the statement sees a committed state and may be one that
    // SQLite refuses inside a transaction, such as VACUUM.
    Commit();
    Exec(db_, file_, sql.c_str());
}

// A file extended after an earlier Finish already has the index, so its new rows do update it as
// they arrive.
void ArchiveWriter::Finish() {
    Commit();
    // The index is built once at the end: maintaining it row by row while a logger's
    // interleaved rows arrive costs several times more.
    Exec(db_, file_,
         "CREATE INDEX IF NOT EXISTS ArchiveData_Tag_Time ON ArchiveData (ValueID, TimeStamp)");
}

// Works on an existing instance as well: the directory and the table are created only when absent,
// and catalogue rows already there stay.
StationWriter::StationWriter(std::filesystem::path root, std::string instance)
    : instanceDir_(std::move(root) / instance) {
    std::filesystem::create_directories(instanceDir_);
    const auto master = instanceDir_ / "master.db";
    sqlite3* db = OpenForWriting(master, true);
    try {
        Exec(db, master,
             "CREATE TABLE IF NOT EXISTS sysdatabases (name TEXT NOT NULL, dbid INTEGER NOT NULL)");
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

std::filesystem::path StationWriter::DatabaseFile(const std::string& name) const {
    return instanceDir_ / (name + ".db");
}

void StationWriter::AddCatalogueRow(const std::string& name) {
    const auto master = instanceDir_ / "master.db";
    sqlite3* db = OpenForWriting(master, false);
    sqlite3_stmt* insert = nullptr;
    // The aggregate yields one row even from an empty table, where MAX is NULL and the first dbid
    // becomes 1. With ids 1 and 4 present, the next is 5.
    const int prepared =
        sqlite3_prepare_v2(db,
                           "INSERT INTO sysdatabases (name, dbid) "
                           "SELECT ?, COALESCE(MAX(dbid), 0) + 1 FROM sysdatabases",
                           -1, &insert, nullptr);
    // Carries a failed prepare down to the single check below; after a successful one, the step's
    // result replaces it.
    int rc = prepared;
    if (prepared == SQLITE_OK) {
        sqlite3_bind_text(insert, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(insert);
    }
    // Copied while the connection is open, because the text belongs to it.
    std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    if (rc != SQLITE_DONE) {
        throw std::runtime_error("Station writer: adding " + name + " to " + Utf8FromPath(master) +
                                 ": " + message);
    }
}

void StationWriter::AddDatabase(const std::string& name, bool createFile) {
    if (createFile) {
        const auto file = DatabaseFile(name);
        sqlite3* db = OpenForWriting(file, true);
        // An empty file is already a valid database; a small table of its own makes it
        // look like the runtime database it stands for.
        try {
            Exec(db, file, "CREATE TABLE IF NOT EXISTS RuntimeInfo (Name TEXT, Value TEXT)");
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
        sqlite3_close(db);
    }
    // Comes after the file, so a failure to create that file leaves no catalogue row behind.
    AddCatalogueRow(name);
}

std::unique_ptr<ArchiveWriter> StationWriter::CreateArchiveDatabase(const std::string& name) {
    // An existing file throws here, before the catalogue is touched.
    auto writer = std::make_unique<ArchiveWriter>(DatabaseFile(name), true);
    AddCatalogueRow(name);
    return writer;
}

std::unique_ptr<ArchiveWriter> StationWriter::ExtendArchiveDatabase(const std::string& name) {
    // Without the create flag, a missing file is an error rather than a new empty database.
    return std::make_unique<ArchiveWriter>(DatabaseFile(name), false);
}

}  // namespace verlanto

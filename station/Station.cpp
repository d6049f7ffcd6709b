/*
 * Maps the server and database names of a connection onto directories and SQLite files below the
 * station root. A Data Source is first resolved to an instance directory, then a database name is
 * looked up in that instance's master.db and becomes a ".db" file beside it. Names match without
 * regard to letter case, and a match that stays ambiguous is refused rather than picked. The
 * catalogue's names are kept in a process-wide cache guarded by a mutex. Failures along this path
 * surface as EOleException.
 */
#include "station/Station.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "datasource/Errors.h"
#include "datasource/TextCompare.h"
#include "platform/Utf8Path.h"
#include "station/StationArchive.h"
#include "station/StationSql.h"
#include "station/StationSqlite.h"

namespace verlanto {

namespace {

std::string Subject(const StationInstance& instance, const std::string& database) {
    return "database " + QuotedName(database) + " of instance " + instance.name;
}

// The catalogue is read once per change of master.db: the archive views open one
// connection per tag and database, and each names its database. Connections are
// opened from more than one thread (a view reads ahead on a thread of its own).
struct CatalogueCache {
    StationFileIdentity identity;
    std::vector<std::string> names;
};

struct Catalogues {
    std::mutex mutex;
    std::map<std::filesystem::path, CatalogueCache> byFile;
};

// A function-local static is built on first use, and C++ makes that construction thread-safe, so
// the first callers may arrive on different threads.
Catalogues& CachedCatalogues() {
    static Catalogues catalogues;
    return catalogues;
}

}  // namespace

bool IsThisComputer(const std::string& host) {
    if (host == "." || SameTextIgnoringCase(host, "(local)") ||
        SameTextIgnoringCase(host, "localhost") || host == "127.0.0.1") {
        return true;
    }
    const std::string name = ThisHostName();
    // The short name counts as well: on a machine called "pc1.plant.local", both that and "pc1"
    // match. Without a dot, find gives npos and substr keeps the whole name.
    return SameTextIgnoringCase(host, name) ||
           SameTextIgnoringCase(host, name.substr(0, name.find('.')));
}

StationInstance ResolveStationInstance(const std::string& dataSource) {
    const std::string source = std::string(TrimBlanks(dataSource));
    if (source.empty()) {
        throw EOleException(
            "SQL Server does not exist or access denied: the connection names no Data Source");
    }
    // Without a backslash, slash is npos and the whole text is the host. "PC1\WINCC" gives host
    // "PC1" and instance "WINCC"; "PC1" alone gives instance "MSSQLSERVER"; "PC1\" gives an empty
    // instance, which ends in the no-directory error below.
    const auto slash = source.find('\\');
    const std::string host = std::string(TrimBlanks(source.substr(0, slash)));
    const std::string instance = slash == std::string::npos
                                     ? "MSSQLSERVER"
                                     : std::string(TrimBlanks(source.substr(slash + 1)));
    const std::string quoted = QuotedName(source);
    if (!IsThisComputer(host)) {
        throw EOleException(
            "SQL Server does not exist or access denied: the Data Source " + quoted +
            " names another computer; the embedded station serves this computer only");
    }
    const std::filesystem::path root = StationRoot();
    std::vector<std::string> matches;
    // The emptiness test is needed beside IsSafeDatabaseName, which accepts an empty name. A
    // refused name skips the scan and is reported as an instance without a directory.
    if (IsSafeDatabaseName(instance) && !instance.empty()) {
        std::error_code error;
        // With the error code, a root that cannot be opened yields an empty range instead of a
        // filesystem exception, so the failure is reported by the check for no matches.
        for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
            const std::string name = Utf8FromPath(entry.path().filename());
            if (SameTextIgnoringCase(name, instance) && entry.is_directory(error))
                matches.push_back(name);
        }
    }
    if (matches.empty()) {
        throw EOleException("SQL Server does not exist or access denied: the Data Source " +
                            quoted + " names instance " + QuoteForMessage(instance) +
                            ", which has no directory in " + Utf8FromPath(root));
    }
    // An exact spelling gets no preference here, unlike in ResolveStationDatabase: with
    // directories "WinCC" and "WINCC", even "WINCC" is refused. Sorting keeps the message stable,
    // since directory order is unspecified.
    if (matches.size() > 1) {
        std::sort(matches.begin(), matches.end());
        std::string names;
        for (const auto& name : matches)
            names += (names.empty() ? "" : " and ") + Utf8FromPath(root / name);
        throw EOleException("The Data Source " + quoted + " is ambiguous: instance " + instance +
                            " has the directories " + names + ", which differ only in letter case");
    }
    return {matches.front(), root / matches.front()};
}

bool IsSafeDatabaseName(const std::string& name) {
    // The explicit length 3 makes the NUL character part of the set; built from the literal alone,
    // the string would end before it. Separators and dot names are refused because they could lead
    // out of the instance directory. An empty name passes, so callers must handle it themselves.
    return name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::vector<std::string> ReadStationCatalogue(const StationInstance& instance) {
    const auto file = instance.dir / "master.db";
    const std::string subject = Subject(instance, "master");
    // Checking first gives a missing file its own message before a connection is tried.
    if (!IdentifyStationFile(file)) {
        throw EOleException("Cannot open " + subject + ": its file " + Utf8FromPath(file) +
                            " does not exist");
    }
    // The change counter is read through the connection; see IdentifyStationFile.
    StationSqlite db = StationSqlite::OpenReadOnly(file, subject);
    // The identity is taken before the names are read. If master.db changes in between, newer
    // names are stored under the older identity, and the next call sees a mismatch and reads
    // again; the reverse order could keep stale names.
    const auto identity = IdentifyReadFile(db.get(), file);
    Catalogues& cache = CachedCatalogues();
    {
        // The lock covers only the lookup, so the query below runs without blocking other threads.
        // The names are copied into the result before the lock is released. Two threads that both
        // miss each run the query, and the later one replaces the entry.
        const std::lock_guard lock(cache.mutex);
        const auto cached = cache.byFile.find(file);
        if (identity && cached != cache.byFile.end() && cached->second.identity == *identity) {
            return cached->second.names;
        }
    }

    StationStatement query(db.get(), "SELECT name FROM sysdatabases ORDER BY rowid", subject);
    std::vector<std::string> names;
    while (query.Step() == SQLITE_ROW) {
        // A NULL name has no text pointer and is listed as an empty string.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0));
        names.emplace_back(TrimTrailingSpaces(text ? text : ""));
    }
    const std::lock_guard lock(cache.mutex);
    // Without an identity a later change could not be noticed, so nothing is stored and the next
    // call reads the file again.
    if (identity) cache.byFile[file] = {*identity, names};
    return names;
}

StationDatabase ResolveStationDatabase(const StationInstance& instance, const std::string& name) {
    const std::string wanted(TrimBlanks(name));
    if (!IsSafeDatabaseName(wanted)) {
        throw EOleException("Cannot open database " + QuotedName(wanted) + " of instance " +
                            instance.name + ": the name cannot be a file of the instance");
    }
    // Answered before the catalogue is read, so "master" need not be listed in it.
    if (SameTextIgnoringCase(wanted, "master")) return {"master", instance.dir / "master.db"};
    const auto names = ReadStationCatalogue(instance);
    std::string found;
    // An exact match settles the name even when other spellings exist: with "Plant" and "PLANT"
    // listed, "Plant" resolves, while "plant" matches both and is refused below.
    if (std::find(names.begin(), names.end(), wanted) != names.end()) {
        found = wanted;
    } else {
        std::vector<std::string> matches;
        for (const auto& listed : names) {
            // A spelling listed twice is counted once, so duplicate rows do not look like an
            // ambiguity.
            if (SameTextIgnoringCase(listed, wanted) &&
                std::find(matches.begin(), matches.end(), listed) == matches.end()) {
                matches.push_back(listed);
            }
        }
        if (matches.size() > 1) {
            throw EOleException("Cannot open " + Subject(instance, wanted) +
                                ": the catalogue lists " + matches[0] + " and " + matches[1] +
                                ", which differ only in letter case");
        }
        if (!matches.empty()) found = matches.front();
    }
    // Also catches an empty request that matched an empty catalogue entry, which would otherwise
    // become the file ".db".
    if (found.empty()) {
        throw EOleException("Cannot open " + Subject(instance, wanted) +
                            ": the catalogue of the instance lists no such database");
    }
    // The file name is built from the catalogue's spelling, not the caller's, so that spelling is
    // checked too.
    if (!IsSafeDatabaseName(found)) {
        throw EOleException("Cannot open " + Subject(instance, found) +
                            ": the name cannot be a file of the instance");
    }
    const auto file = instance.dir / (found + ".db");
    if (!std::filesystem::is_regular_file(file)) {
        throw EOleException("Cannot open " + Subject(instance, found) + ": its file " +
                            Utf8FromPath(file) + " does not exist");
    }
    return {found, file};
}

std::vector<std::pair<std::string, int>> EnumerateStationSources() {
    std::vector<std::string> instances;
    std::error_code error;
    // A station root that cannot be opened gives an empty list, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(StationRoot(), error)) {
        if (entry.is_directory(error)) instances.push_back(Utf8FromPath(entry.path().filename()));
    }
    std::sort(instances.begin(), instances.end());
    const std::string host = ThisHostName();
    std::vector<std::pair<std::string, int>> sources;
    // Each entry has the form ResolveStationInstance accepts as a Data Source, such as
    // "PC1\WINCC".
    for (const auto& instance : instances) sources.emplace_back(host + "\\" + instance, 1);
    return sources;
}

void RegisterEmbeddedStation(ProviderRegistry& registry) {
    registry.Register("SQLOLEDB.1", std::make_shared<StationSqlProvider>());
    registry.Register("WinCCOLEDBProvider.1", std::make_shared<StationArchiveProvider>());
}

}  // namespace verlanto

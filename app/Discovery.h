#pragma once

#include <string>
#include <vector>

namespace verlanto {

// The catalogue query that lists every database of the server, by name.
inline constexpr const char* kClassDatabasesQuery =
    "SELECT RTRIM( name),dbid FROM sysdatabases ORDER by 'name'";

// The catalogue query of the main window's class listing: the WinCC databases (runtime
// and archive) in name order.
inline constexpr const char* kClassListingQuery =
    "SELECT RTRIM( name),dbid FROM sysdatabases WHERE ((name LIKE 'CC%') and (name LIKE '%R')) "
    "or (name LIKE 'AC%') ORDER by name";

// The database classes of the server as the main window lists them: the class of every
// WinCC database, neighbouring duplicates merged. Runs on a connection of its own.
std::vector<std::string> ListDatabaseClasses(const std::string& mainConnectionString);

// Appends to `list`, in the server's row order, every database name that begins with
// `className` (case-sensitive; an empty class matches nothing). Runs on a connection of
// its own, opened from `mainConnectionString` and closed again before it returns. Never
// clears `list`; when the query fails the error propagates and `list` is unchanged.
void GetClassDatabases(const std::string& mainConnectionString, const std::string& className,
                       std::vector<std::string>& list);

}  // namespace verlanto

#pragma once

#include <string>
#include <vector>

namespace verlanto {

// The catalogue query that lists every database of the server in name order (for the
// segment databases of a class, time order). A server refuses a constant in ORDER BY.
inline constexpr const char* kClassDatabasesQuery =
    "SELECT RTRIM( name),dbid FROM sysdatabases ORDER BY name";

// The catalogue query of the main window's class listing: the WinCC databases (runtime
// and archive) in name order.
inline constexpr const char* kClassListingQuery =
    "SELECT RTRIM( name),dbid FROM sysdatabases WHERE ((name LIKE 'CC%') and (name LIKE '%R')) "
    "or (name LIKE 'AC%') ORDER by name";

// The database classes of the server as the main window lists them: the class of every
// WinCC database, neighbouring duplicates merged. Runs on a connection of its own.
std::vector<std::string> ListDatabaseClasses(const std::string& mainConnectionString);

// Appends to `list`, in name order, every database of the class `className`: those whose
// class name, derived as the class listing derives it, is `className` exactly
// (case-sensitive), and a database named `className` itself (a name picked from the
// database listing). A class whose name begins another's (CC_A, CC_AB) gets only its own
// databases; an empty class matches nothing. Runs on a connection of its own, opened from
// `mainConnectionString` and closed again before it returns. Never clears `list`; when the
// query fails the error propagates and `list` is unchanged.
void GetClassDatabases(const std::string& mainConnectionString, const std::string& className,
                       std::vector<std::string>& list);

}  // namespace verlanto

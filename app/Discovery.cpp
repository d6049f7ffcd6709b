#include "app/Discovery.h"

#include "app/ClassNames.h"
#include "datasource/DataSet.h"

namespace verlanto {

void GetClassDatabases(const std::string& mainConnectionString, const std::string& className,
                       std::vector<std::string>& list) {
    DataSet catalogue;
    catalogue.SetConnectionString(mainConnectionString);
    catalogue.SetCommandText(kClassDatabasesQuery);
    catalogue.Open();
    if (catalogue.Eof()) return;
    catalogue.First();
    // Collected first and appended in one step: the caller's list sees one update, and
    // a failure midway leaves it as it was.
    if (className.empty()) return;
    std::vector<std::string> found;
    const ClassNamePatterns patterns;
    const std::int64_t rows = catalogue.RecordCount();
    for (std::int64_t row = 0; row < rows; ++row) {
        std::string name = catalogue.FieldAsString(0);
        // A prefix alone would also take the databases of a longer class name, whose tags
        // the first database's tag list does not describe.
        if (name == className || patterns.ClassNameOf(name) == className) {
            found.push_back(std::move(name));
        }
        catalogue.Next();
    }
    list.insert(list.end(), found.begin(), found.end());
}

std::vector<std::string> ListDatabaseClasses(const std::string& mainConnectionString) {
    DataSet catalogue;
    catalogue.SetConnectionString(mainConnectionString);
    catalogue.SetCommandText(kClassListingQuery);
    catalogue.Open();
    const ClassNamePatterns patterns;
    std::vector<std::string> classes;
    for (; !catalogue.Eof(); catalogue.Next()) {
        std::string className = patterns.ClassNameOf(catalogue.FieldAsString(0));
        if (classes.empty() || classes.back() != className) classes.push_back(std::move(className));
    }
    return classes;
}

}  // namespace verlanto

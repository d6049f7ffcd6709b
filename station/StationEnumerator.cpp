/*
 * Supplies the list of station data sources as a rowset and registers the class that does so under
 * a ProgID, through a factory that makes a new object per request.
 */
#include "station/StationEnumerator.h"

#include "datasource/Enumerator.h"
#include "datasource/MemoryResultSet.h"
#include "station/Station.h"

namespace verlanto {

namespace {

class StationSources : public SourcesRowset {
  public:
    // Each call asks EnumerateStationSources again and fills a new rowset, so later changes do not
    // alter one handed out before.
    std::shared_ptr<const ResultSet> GetSourcesRowset() override {
        auto rowset = std::make_shared<MemoryResultSet>(std::vector<FieldDef>{
            {"SOURCES_NAME", FieldType::Text, 128},
            {"SOURCES_PARSENAME", FieldType::Text, 128},
            {"SOURCES_DESCRIPTION", FieldType::Text, 128},
            {"SOURCES_TYPE", FieldType::Integer, 0},
            {"SOURCES_ISPARENT", FieldType::Integer, 0},
        });
        for (const auto& [name, type] : EnumerateStationSources()) {
            // Values must follow the column order above; one name serves as name, parse name and
            // description.
            rowset->AddRow({Value::Text(name), Value::Text(name), Value::Text(name),
                            Value::Integer(type), Value::Integer(0)});
        }
        return rowset;
    }
};

}  // namespace

void RegisterStationEnumerator() {
    EnumeratorClasses::Instance().Register("SQLOLEDB Enumerator",
                                           [] { return std::make_unique<StationSources>(); });
}

}  // namespace verlanto

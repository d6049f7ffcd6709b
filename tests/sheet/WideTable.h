#pragma once

#include <string>
#include <vector>

#include "datasource/OleDateTime.h"
#include "viewer/Progress.h"
#include "viewer/ResultTable.h"

namespace verlanto {

// Records the bar's positions and whether the grid was switched off at each.
class RecordingProgress : public ProgressSink {
  public:
    explicit RecordingProgress(const ClientDataSet& table) : table_(table) {}
    void SetPosition(int position) override {
        positions.push_back(position);
        quiet.push_back(table_.ControlsDisabled());
    }
    std::vector<int> positions;
    std::vector<bool> quiet;

  private:
    const ClientDataSet& table_;
};

// A wide table: Timestamp and `tags` float columns, `rows` records one minute apart.
inline void FillWide(ClientDataSet& table, int tags, int rows) {
    table.AddDefinition("Timestamp", FieldType::DateTime);
    for (int t = 1; t <= tags; ++t)
        table.AddDefinition("Tag_" + std::to_string(t), FieldType::Float);
    table.CreateDataSet();
    for (int r = 0; r < rows; ++r) {
        table.Append();
        table.SetDateTime(0, EncodeOleDate({2004, 10, 12, 13, r % 60, 0, 0}));
        for (int t = 1; t <= tags; ++t) table.SetFloat(t, r + t / 4.0);
    }
}

// The bar of an export of FillWide(table, 2, records): after the header, then after every
// record, as a share of the records plus one. Both spreadsheet backends move it alike.
struct ExportProgressCase {
    const char* name;
    int records;
    std::vector<int> positions;
};
inline const ExportProgressCase kExportProgressCases[] = {
    {"FourRecords", 4, {20, 60, 80, 100, 120}},
    {"SevenRecords", 7, {12, 38, 50, 62, 75, 88, 100, 112}},
    {"HeaderOnly", 0, {100}},
};

}  // namespace verlanto

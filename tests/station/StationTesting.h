#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datasource/Value.h"
#include "station/StationArchive.h"
#include "station/StationSql.h"
#include "tests/support/StationFixture.h"

namespace verlanto::test {

// One row of an archive answer, as the access layer delivers it.
struct ArchiveRow {
    std::int64_t valueId = 0;
    double time = 0;
    std::optional<double> value;
    std::int64_t quality = 0, flags = 0;
    bool operator==(const ArchiveRow&) const = default;
};

// A station in a temporary root, served by fresh providers registered for the test.
class StationTest : public StationFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    StationArchiveProvider& Archive() { return *archive_; }
    // Replaces the archive provider (a fresh cache, another memory budget, another size
    // from which a database is read in two parts).
    void ResetArchive(std::size_t budget = StationArchiveProvider::kDefaultMemoryBudget,
                      std::size_t splitRows = StationArchiveProvider::kDefaultSplitRows,
                      std::chrono::milliseconds passGap = StationArchiveProvider::kDefaultPassGap);

    // A request through Connection, Command and Recordset, read row by row.
    std::vector<ArchiveRow> Request(const std::string& database, const std::string& request);
    // A query through a data set of the SQL provider, every cell of every row.
    std::vector<std::vector<Value>> Query(const std::string& catalog, const std::string& sql);

    // The message of the EOleException that `action` throws ("" when it throws none).
    static std::string ErrorOf(const std::function<void()>& action);

  private:
    std::shared_ptr<StationSqlProvider> sql_;
    std::shared_ptr<StationArchiveProvider> archive_;
};

// "yyyy-MM-dd HH:mm:ss[.fff]" as an OLE date through the writers' formula.
double Ole(const std::string& text);

// Every file under a directory with its bytes: a read must leave it unchanged.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::filesystem::path& dir);

}  // namespace verlanto::test

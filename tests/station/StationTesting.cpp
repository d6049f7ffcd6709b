/*
 * Puts the station tests on the same road a program takes: SetUp registers an SQL and an archive
 * provider under their provider names, and Request and Query reach them through connection
 * strings. Both read the whole answer into plain rows and let errors pass, which ErrorOf turns
 * into text. TearDown takes the names out of the registry again, as the registry outlives the
 * single test.
 */
#include "tests/station/StationTesting.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "datasource/Provider.h"
#include "datasource/Recordset.h"

namespace verlanto::test {

void StationTest::SetUp() {
    StationFixture::SetUp();
    sql_ = std::make_shared<StationSqlProvider>();
    ProviderRegistry::Instance().Register("SQLOLEDB.1", sql_);
    ResetArchive();
}

void StationTest::TearDown() {
    ProviderRegistry::Instance().Unregister("SQLOLEDB.1");
    ProviderRegistry::Instance().Unregister("WinCCOLEDBProvider.1");
    StationFixture::TearDown();
}

// Registers the new provider under the same name, so later connections that name it reach this
// one, and Archive() follows.
void StationTest::ResetArchive(std::size_t budget, std::size_t splitRows,
                               std::chrono::milliseconds passGap) {
    archive_ = std::make_shared<StationArchiveProvider>(budget, splitRows, passGap);
    ProviderRegistry::Instance().Register("WinCCOLEDBProvider.1", archive_);
}

// Reads the columns by position: tag, time, value, quality, flags.
std::vector<ArchiveRow> StationTest::Request(const std::string& database,
                                             const std::string& request) {
    Connection connection;
    connection.SetConnectionString(
        "Provider=WinCCOLEDBProvider.1;Data Source=.\\WinCC;Catalog=" + database + ";");
    Command command(connection);
    command.SetCommandText(request);
    auto records = command.Execute();
    std::vector<ArchiveRow> rows;
    for (; !records->Eof(); records->MoveNext()) {
        ArchiveRow row;
        row.valueId = records->Fields(0).AsInteger();
        const Value time = records->Fields(1);
        EXPECT_EQ(time.Type(), FieldType::DateTime);
        row.time = time.AsFloat();
        const Value value = records->Fields(2);
        // A null leaves the optional empty, so that a test can tell it from a stored 0.
        if (!value.IsNull()) row.value = value.AsFloat();
        row.quality = records->Fields(3).AsInteger();
        row.flags = records->Fields(4).AsInteger();
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::vector<Value>> StationTest::Query(const std::string& catalog,
                                                   const std::string& sql) {
    DataSet data;
    data.SetConnectionString(
        "Provider=SQLOLEDB.1;Integrated Security=SSPI;Auto Translate=True;Packet Size=4096;"
        "Initial Catalog=" +
        catalog + ";Data Source=.\\WINCC;");
    data.SetCommandText(sql);
    data.Open();
    std::vector<std::vector<Value>> rows;
    for (; !data.Eof(); data.Next()) {
        std::vector<Value> row;
        for (int c = 0; c < data.FieldCount(); ++c) row.push_back(data.FieldValue(c));
        rows.push_back(row);
    }
    return rows;
}

// Only an EOleException becomes text; an exception of another type passes through and fails the
// test.
std::string StationTest::ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EOleException& error) {
        return error.what();
    }
    return "";
}

double Ole(const std::string& text) {
    const auto parts = ParseIsoDateTime(text);
    if (!parts) throw std::invalid_argument("not a time: " + text);
    return EncodeOleDate(*parts);
}

// Directories are listed too, with no bytes, so an added or removed one shows in a comparison.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::filesystem::path& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        std::ostringstream bytes;
        if (entry.is_regular_file()) bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
        files.emplace_back(entry.path().string(), bytes.str());
    }
    // Directory iteration has no fixed order, so two snapshots compare equal only once sorted.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace verlanto::test

// The program's own reading with read-ahead ("View All (Fast)" and the CSV export) on
// Windows: every class database after the first is read on a thread of the program's
// own, over a connection of its own, through ADO. The connections are the test's, but
// each is made only where COM lets the thread create Wine's real ADO Connection, as
// ADO's class is made by the program.
#include <windows.h>
#include <adoid.h>
#include <adoint.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ado/AdoProvider.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Errors.h"
#include "datasource/Provider.h"
#include "export/CsvExport.h"
#include "platform/TextFileWriter.h"
#include "platform/WorkerApartment.h"
#include "platform/win/Com.h"
#include "tests/windows/ado/FakeAdo.h"
#include "tests/windows/support/ComAllocations.h"
#include "viewer/ArchiveAccess.h"
#include "viewer/ArchiveViews.h"
#include "viewer/ResultTable.h"

namespace verlanto {
namespace {

// These are the numbers ADO's DataTypeEnum gives the column types. They describe a field to the
// reader, while the cells carry the matching VARIANT types set by Number and Text.
constexpr int kAdInteger = 3, kAdDouble = 5, kAdDate = 7, kAdVarWChar = 202;
// The order matters: the catalogue lists these after "master", and Answer takes a database's month
// from its index here, so index 2 is month 3.
const wchar_t* const kDatabases[] = {L"CC_Plant_202601010000", L"CC_Plant_202602010000",
                                     L"CC_Plant_202603010000"};
constexpr long kRowsPerDatabase = 2;

// SysAllocString makes a new string that belongs to the VARIANT, so whoever receives the cell has
// to clear it. A string left behind shows up in the fixture's leak count.
void Text(VARIANT* out, const wchar_t* text) {
    V_VT(out) = VT_BSTR;
    V_BSTR(out) = SysAllocString(text);
}

// Only the union member that matches the type is written. A further VARTYPE needs a line of its
// own here, or the cell would carry a type without a value.
void Number(VARIANT* out, VARTYPE type, double value) {
    V_VT(out) = type;
    if (type == VT_I4) V_I4(out) = static_cast<LONG>(value);
    if (type == VT_R8) V_R8(out) = value;
    if (type == VT_DATE) V_DATE(out) = value;
}

// The catalogue, the tag list and the tags' values, as a server and the archive
// provider answer them; `refusing` names a database whose values cannot be read.
fake::TableSpec Answer(const std::wstring& connection, const std::wstring& command,
                       const std::wstring& refusing) {
    fake::TableSpec table;
    if (command.starts_with(L"SELECT RTRIM( name)")) {
        table.fields = {{L"name", kAdVarWChar, 128}, {L"dbid", kAdInteger, 4}};
        table.rows = 4;
        // Row 0 is "master" with dbid 5. Rows 1 to 3 are the class databases, so row 3 is
        // kDatabases[2] with dbid 8.
        table.cell = [](long row, long field, VARIANT* out) {
            if (field == 1) return Number(out, VT_I4, row + 5);
            Text(out, row == 0 ? L"master" : kDatabases[row - 1]);
        };
    } else if (command.starts_with(L"SELECT ValueID, ValueName")) {
        table.fields = {{L"ValueID", kAdInteger, 4}, {L"ValueName", kAdVarWChar, 255}};
        table.rows = 2;
        table.cell = [](long row, long field, VARIANT* out) {
            if (field == 0) return Number(out, VT_I4, row + 1);
            Text(out, row == 0 ? L"R\u00fccklauf" : L"Vorlauf");
        };
    } else {
        // "TAG:R,<id>,...": the database's month, the tag and the row in the value.
        const long tag = std::stol(command.substr(6));
        // The month is found by looking for a database name in the connection text: 1 to 3 for the
        // names above, and 0 when none occurs, which would show in the values as a missing
        // hundreds digit.
        long month = 0;
        for (long d = 0; d < 3; ++d)
            if (connection.find(kDatabases[d]) != std::wstring::npos) month = d + 1;
        table.fields = {{L"ValueID", kAdInteger, 4},
                        {L"TimeStamp", kAdDate, 8},
                        {L"RealValue", kAdDouble, 8},
                        {L"Quality", kAdInteger, 4},
                        {L"Flags", kAdInteger, 4}};
        table.rows = kRowsPerDatabase;
        // The tag and the month are captured by value because the table, and this function with
        // it, is returned and outlives the locals of Answer.
        table.cell = [tag, month](long row, long field, VARIANT* out) {
            // The whole part of an OLE date counts days and 46023 is 2026-01-01, so each row is
            // one hour later. The fixed step of 31 days puts the third database's rows on 4 March,
            // still in ascending order and inside the requested window.
            const double time = 46023.0 + (month - 1) * 31 + row / 24.0;  // 2026-01-01 on
            const double values[] = {static_cast<double>(tag), time,
                                     month * 100.0 + tag * 10.0 + row, 128, 0};
            Number(out, field == 1 ? VT_DATE : field == 2 ? VT_R8 : VT_I4, values[field]);
        };
        // The empty name must be ruled out first, since find with an empty string matches at
        // position 0 and would make every database refuse.
        if (!refusing.empty() && connection.find(refusing) != std::wstring::npos) {
            table.failAtGetRowsCall = 1;
            table.failure = E_FAIL;
            table.failureInfo = L"Communication link failure";
        }
    }
    return table;
}

// Replaces the provider behind the program's connections with one that hands out fake ADO
// connections, and keeps a log of each. The logs tell a test which thread ran a request and
// whether the objects were released.
class ReadAheadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The callback holds a pointer to the fixture, so TearDown has to take the provider out of
        // the registry before the fixture is destroyed.
        ProviderRegistry::Instance().SetFallback(std::make_shared<AdoProvider>([this]() {
            // ADO's Connection is a COM class: a thread outside COM cannot make one.
            ComPtr<_ADOConnection> real;
            // The real object is only a probe. It is released when the callback returns, and the
            // caller gets the fake one made below.
            const HRESULT hr = CoCreateInstance(CLSID_CADOConnection, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_IADOConnection, real.OutVoid());
            if (FAILED(hr)) {
                throw EOleException("ADO (Microsoft ActiveX Data Objects) cannot be used: " +
                                    ResultCodeText(hr));
            }
            auto log = std::make_shared<fake::Log>();
            {
                // Connections are also made on the reading thread, so each access to logs_ from
                // this callback goes through the mutex.
                const std::lock_guard lock(mutex_);
                logs_.push_back(log);
            }
            fake::ConnectionSpec spec;
            // The name is copied for each connection, so a later change of refusing_ affects only
            // connections made after it. It is read outside the lock, and tests therefore set it
            // before or between views.
            const std::wstring refusing = refusing_;
            spec.answer = [refusing](const std::wstring& connection, const std::wstring& command) {
                return Answer(connection, command, refusing);
            };
            IUnknown* object = fake::CreateConnection(spec, log);
            _ADOConnection* connection = nullptr;
            // QueryInterface adds a reference for the pointer that is returned, and Release gives
            // up the one from the creation. The caller ends up owning exactly one.
            object->QueryInterface(IID_IADOConnection, reinterpret_cast<void**>(&connection));
            object->Release();
            return connection;
        }));
    }
    void TearDown() override {
        ProviderRegistry::Instance().SetFallback(nullptr);
        for (const auto& log : logs_) EXPECT_EQ(log->liveObjects, 0) << "an ADO object was kept";
    }

    // Neither connection string names a class database. Answer can tell the months apart only
    // because the code under test adds the database's name to the connection it opens.
    static ViewInputs Inputs() {
        return {"Provider=SQLOLEDB.1;Data Source=.\\WinCC;Initial Catalog=master;",
                "Provider=WinCCOLEDBProvider.1;Data Source=.\\WinCC;", "CC_Plant",
                "TAG:R,1,2026-01-01 00:00:00,2026-04-01 00:00:00"};
    }

    // The threads the tags' values were requested on.
    std::set<DWORD> RequestThreads() {
        // A set merges repeated thread ids, so a size of one means that a single thread ran all
        // the requests collected here, however many connections there were.
        std::set<DWORD> threads;
        const std::lock_guard lock(mutex_);
        for (const auto& log : logs_) {
            if (log->executed.starts_with(L"TAG:R"))
                threads.insert(log->executeThreads.begin(), log->executeThreads.end());
        }
        return threads;
    }

    std::wstring refusing_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<fake::Log>> logs_;
    // Members are destroyed in reverse order, so this one takes its count before the connection,
    // command and data set exist and compares it after they are gone. Moved below them, it would
    // report their memory as leaked.
    NoComLeaks noLeaks_;
    Connection connection_;
    Command command_{connection_};
    DataSet dataSet_;
    // This refers to the three objects above and so has to be declared after them.
    ArchiveObjects archive_{connection_, command_, dataSet_};
};

TEST_F(ReadAheadTest, ViewAllFastReadsEveryDatabaseThroughAdoOnTheReadingThread) {
    ClientDataSet table;
    AlignmentReport report;
    WideViewFast(Inputs(), archive_, table, nullptr, report, ReadMode::Ahead);
    ASSERT_EQ(table.RecordCount(), 3 * kRowsPerDatabase);
    ASSERT_EQ(table.ColumnCount(), 3);
    // The name is UTF-8, where C3 BC is the "ü". The literal is split because the "c" that follows
    // is a hexadecimal digit and would be read as part of the escape.
    EXPECT_EQ(table.Column(1).name,
              "R\xc3\xbc"
              "cklauf");
    EXPECT_EQ(table.Float(0, 1), 110.0);  // January, tag 1, row 0
    EXPECT_EQ(table.Float(5, 2), 321.0);  // March, tag 2, row 1
    EXPECT_TRUE(report.Empty());
    const std::set<DWORD> threads = RequestThreads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), GetCurrentThreadId());
}

TEST_F(ReadAheadTest, TheCsvExportReadsThroughAdoOnTheReadingThread) {
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    const std::filesystem::path file = std::filesystem::path(folder) / L"verlanto-read-ahead.csv";
    {
        TextFileWriter writer(file);
        const CsvExportResult result = ExportCsv(Inputs(), archive_, writer, nullptr);
        // The file is closed before it is read back, so that buffered text cannot be missing from
        // the comparison.
        writer.Close();
        EXPECT_EQ(result.rows, 3 * kRowsPerDatabase);
        EXPECT_EQ(result.tags, 2u);
    }
    // Binary mode keeps the "\r\n" line ends that the search below expects; text mode would turn
    // them into "\n" on Windows.
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Windows does not normally delete a file that is still open, so the stream is closed first.
    // Removing the file before the checks leaves none behind when one of them fails.
    in.close();
    std::filesystem::remove(file);
    // March, tag 2, row 1.
    EXPECT_NE(text.find(" 3.21000000000000E+0002\r\n"), std::string::npos) << text;
    // One header line and two rows from each of three databases make seven line ends.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 3 * kRowsPerDatabase) << text;
    const std::set<DWORD> threads = RequestThreads();
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), GetCurrentThreadId());
}

TEST_F(ReadAheadTest, AProviderThatRefusesOnTheReadingThreadGivesOneMessageAndTheNextViewWorks) {
    // The second database is chosen so that the failure arises on the reading thread and has to
    // travel back to the caller.
    refusing_ = kDatabases[1];
    ClientDataSet table;
    AlignmentReport report;
    try {
        WideViewFast(Inputs(), archive_, table, nullptr, report, ReadMode::Ahead);
        ADD_FAILURE() << "the refused read went unnoticed";
    } catch (const EOleException& e) {
        EXPECT_STREQ(e.what(), "Communication link failure");
    }
    for (const auto& log : logs_) EXPECT_EQ(log->liveObjects, 0) << "an ADO object was kept";
    refusing_.clear();
    // The same table and archive objects are used again. Six rows show that nothing read before
    // the failure was left in the table.
    WideViewFast(Inputs(), archive_, table, nullptr, report, ReadMode::Ahead);
    EXPECT_EQ(table.RecordCount(), 3 * kRowsPerDatabase);
}

// A thread of the program's own enters COM while it holds its apartment and leaves it
// after; the thread that already has one keeps it.
TEST(WorkerApartment, EntersAndLeavesComOnAThreadOfItsOwn) {
    std::thread([] {
        APTTYPE type;
        APTTYPEQUALIFIER qualifier;
        {
            const WorkerApartment apartment;
            // A fatal assertion only returns from the function it stands in, here the lambda, so
            // the thread still ends normally and can be joined.
            ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
            EXPECT_EQ(type, APTTYPE_MTA);
        }
        EXPECT_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
    }).join();
    {
        // The test program's main has already made this thread a single-threaded apartment, the
        // first in the process and so the main one. The object must leave that as it is, also when
        // it is destroyed, which the last check confirms.
        const WorkerApartment apartment;
        APTTYPE type;
        APTTYPEQUALIFIER qualifier;
        ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
        EXPECT_EQ(type, APTTYPE_MAINSTA);
    }
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    EXPECT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
}

}  // namespace
}  // namespace verlanto

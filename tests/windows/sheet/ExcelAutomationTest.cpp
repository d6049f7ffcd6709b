// "Export to Excel" through the automation client, against a test server registered as
// "Excel.Application" in the Wine prefix, which writes down every call it receives. Each
// test runs with the server in process and out of process, as Excel is: there every
// argument and every error crosses between processes.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "datasource/Value.h"
#include "export/ExcelExport.h"
#include "platform/Regional.h"
#include "sheet/win/ExcelAutomation.h"
#include "tests/sheet/WideTable.h"
#include "tests/support/RegionalScope.h"
#include "tests/windows/support/ComAllocations.h"
#include "viewer/Progress.h"
#include "viewer/ResultTable.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;
// SetUp writes this id twice, as the class that "Excel.Application" leads to and as the CLSID key
// that names the server, so both places have to use the same text.
constexpr wchar_t kExcelClass[] = L"{00024500-0000-0000-C000-000000000046}";
// Searched for word for word in the export's error. One refused call puts it there once; a refusal
// to show the workbook as well puts it there twice.
const std::string kRefused = "The object invoked has disconnected from its clients.";

// SetUp looks for both test servers beside the running test program, whatever the current
// directory is.
fs::path ThisProgramsFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return fs::path(std::wstring(buffer, length)).parent_path();
}

// Creates the key if needed and writes one text value; a null `name` writes the key's default
// value, which is where COM looks for class ids and server paths. A failed ASSERT leaves only this
// function, so the caller goes on after it.
void SetText(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and counts the terminating null, as REG_SZ wants: "Apartment" has 9
    // characters, so 20 bytes.
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

enum class Server { InProcess, OutOfProcess };

// Test and server share no objects beyond the COM calls themselves: environment variables tell the
// server where to write and which calls to refuse, and the two files bring back what it did. SetUp
// has to run before the first export, since it registers the server and names the files.
class ExcelExportTest : public ::testing::TestWithParam<Server> {
  protected:
    void SetUp() override {
        const std::wstring key = std::wstring(L"CLSID\\") + kExcelClass;
        // Registry keys outlive a test. An InprocServer32 left by the in-process run would stand
        // beside LocalServer32, and the out-of-process run could then be served in process without
        // anyone noticing.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        SetText(L"Excel.Application\\CLSID", nullptr, kExcelClass);
        if (GetParam() == Server::InProcess) {
            const fs::path server = ThisProgramsFolder() / L"verlanto_excel_test_server.dll";
            ASSERT_TRUE(fs::exists(server));
            SetText(key + L"\\InprocServer32", nullptr, server.wstring());
            // With "Apartment" a single-threaded apartment creates the object on its own thread
            // and calls it directly, without a proxy.
            SetText(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
        } else {
            const fs::path server = ThisProgramsFolder() / L"verlanto_excel_test_local_server.exe";
            ASSERT_TRUE(fs::exists(server));
            // The value is a command line, so the quotes keep a path with spaces together as one
            // program name.
            SetText(key + L"\\LocalServer32", nullptr, L"\"" + server.wstring() + L"\"");
        }
        // The process id keeps two test programs running at once apart. Tests within one process
        // share the names, which is why the files are removed below before the server hears of
        // them.
        const std::wstring stem = fs::temp_directory_path() /
                                  (L"verlanto-excel-" + std::to_wstring(GetCurrentProcessId()));
        log_ = stem + L".log";
        servers_ = stem + L".servers";
        fs::remove(log_);
        fs::remove(servers_);
        SetEnvironmentVariableW(L"VERLANTO_EXCEL_LOG", log_.c_str());
        SetEnvironmentVariableW(L"VERLANTO_EXCEL_SERVERS", servers_.c_str());
        FailAt(nullptr);
    }
    // Checks for kept objects in the way each server allows: out of process by comparing how many
    // servers started and ended, in process by asking the DLL for its count of live objects. The
    // variables are cleared here too, because a failed ASSERT can leave a test before its own
    // cleanup and the next one would inherit a refusing or busy server.
    void TearDown() override {
        if (GetParam() == Server::OutOfProcess) {
            // Each server ends once the client let go of its last object: one that is still
            // running holds an object the client kept.
            for (int wait = 0; wait < 200 && Servers("ended") != Servers("started"); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(Servers("ended"), Servers("started")) << "an automation object was kept";
            fs::remove(servers_);
        }
        SetEnvironmentVariableW(L"VERLANTO_EXCEL_LOG", nullptr);
        SetEnvironmentVariableW(L"VERLANTO_EXCEL_SERVERS", nullptr);
        SetEnvironmentVariableW(L"VERLANTO_EXCEL_BUSY", nullptr);
        FailAt(nullptr);
        // GetModuleHandleW finds the DLL only if it is already loaded and adds no reference to it;
        // when no test has loaded it there is nothing to count.
        if (const HMODULE server = GetModuleHandleW(L"verlanto_excel_test_server.dll")) {
            using Count = long (*)();
            // The step through void* avoids the compiler's warning about casting between unrelated
            // function types.
            const auto objects = reinterpret_cast<Count>(
                reinterpret_cast<void*>(GetProcAddress(server, "VerlantoExcelTestObjects")));
            ASSERT_NE(objects, nullptr);
            EXPECT_EQ(objects(), 0) << "an automation object was kept";
        }
        fs::remove(log_);
    }
    // Takes the number of the call to refuse, counted from 1 after the connect; "5" refuses that
    // call alone, "5+" that one and those after it. Null removes the variable, so nothing is
    // refused.
    static void FailAt(const wchar_t* call) {
        SetEnvironmentVariableW(L"VERLANTO_EXCEL_FAIL_AT", call);
    }
    // How many server programs wrote `what` ("started", "ended").
    int Servers(const std::string& what) const {
        // A missing file counts as 0, so a test that never started a server still finds as many
        // ended as started.
        std::ifstream in(servers_);
        int count = 0;
        for (std::string line; std::getline(in, line);) count += line == what;
        return count;
    }
    // Reads the log afresh each time, one entry per line in the order the server wrote them. A
    // missing log gives an empty list.
    std::vector<std::string> Calls() const {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    fs::path log_, servers_;
};

TEST_P(ExcelExportTest, EveryCallReachesExcelInOrderWithTheGridsTexts) {
    const struct {
        const char* name;
        RegionalSettings regional;
        const char *timestamp, *midnight, *flow;
    } cases[] = {
        {"Defaults", {}, "2004-10-12 13:05:00", "2004-10-12", "1.5"},
        {"German",
         {"dd.MM.yyyy", "HH:mm:ss", ":", ".", ","},
         "12.10.2004 13:05:00",
         "12.10.2004",
         "1,5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RegionalScope regional(c.regional);
        fs::remove(log_);
        ClientDataSet table;
        table.AddDefinition("Timestamp", FieldType::DateTime);
        table.AddDefinition("Fl\xc3\xbc\x73s", FieldType::Float);
        table.AddDefinition("ValueID", FieldType::Integer);
        table.CreateDataSet();
        table.Append();
        table.SetDateTime(0, EncodeOleDate({2004, 10, 12, 13, 5, 0, 0}));
        table.SetFloat(1, 1.5);
        table.SetValue(2, Value::Integer(-7));
        table.Append();
        // Exactly midnight: the expected text is the date alone, without 00:00:00.
        table.SetDateTime(0, EncodeOleDate({2004, 10, 12, 0, 0, 0, 0}));
        // A null field is expected in the block as an empty text, so the record still fills all
        // three columns.
        table.SetNull(1);
        table.SetValue(2, Value::Integer(8));

        ExcelAutomation excel;
        {
            // The inner scope ends while `excel` still lives, so the export itself has to let go
            // of its objects and cannot leave that to the destructor.
            const NoComLeaks noLeaks;
            SendToExcel(table, excel, nullptr);
        }
        EXPECT_FALSE(excel.Connected());
        EXPECT_TRUE(table.Eof());
        // The header row in one call, the records in one block.
        const std::vector<std::string> expected = {
            "connect",
            "Application.Workbooks",
            "Workbooks.Add(Template null, lcid 0)",
            "Application.ActiveCell",
            "A1.Resize(1, 3)",
            "A1:C1.Value(10, {\"Timestamp\", \"Fl\xc3\xbc\x73s\", \"ValueID\"})",
            "Application.Range(A2:C3)",
            "A2:C3.Value(10, {\"" + std::string(c.timestamp) + "\", \"" + std::string(c.flow) +
                "\", \"-7\"; \"" + std::string(c.midnight) + "\", \"\", \"8\"})",
            "Application.Visible(lcid 0, true)",
        };
        EXPECT_EQ(Calls(), expected);
        // A server program of its own served each export.
        if (GetParam() == Server::OutOfProcess) {
            // `&c - cases` is the index of the case. The servers file is kept between cases while
            // the log is removed, so the first case expects 1 started server and the second 2.
            EXPECT_EQ(Servers("started"), static_cast<int>(&c - cases) + 1);
        }
    }
}

TEST_P(ExcelExportTest, MovesTheBarAfterTheHeaderAndAfterEveryRecord) {
    for (const auto& c : kExportProgressCases) {
        SCOPED_TRACE(c.name);
        fs::remove(log_);
        ClientDataSet table;
        FillWide(table, 2, c.records);
        RecordingProgress progress(table);
        ExcelAutomation excel;
        SendToExcel(table, excel, &progress);

        EXPECT_EQ(progress.positions, c.positions);
        // Guards front() below, which must not be called on an empty vector.
        ASSERT_FALSE(progress.quiet.empty());
        EXPECT_FALSE(progress.quiet.front());
        for (std::size_t i = 1; i < progress.quiet.size(); ++i) EXPECT_TRUE(progress.quiet[i]);
        EXPECT_FALSE(table.ControlsDisabled());
        // Connect, Workbooks, Add, ActiveCell, Visible; the header's Resize and Value, and
        // the records' Range and Value.
        EXPECT_EQ(Calls().size(), 7u + (c.records > 0 ? 2 : 0));
        EXPECT_EQ(Calls().back(), "Application.Visible(lcid 0, true)");
    }
}

// The calls of an export of FillWide(table, 1, 2): 1 Workbooks, 2 Add, 3 ActiveCell, 4 A1
// Resize, 5 A1:B1 Value (made when the records begin), 6 Range(A2:B3), 7 A2:B3 Value (made
// before Excel is shown), 8 Visible.
TEST_P(ExcelExportTest, ARefusedCallEndsTheExportAndWhatWasWrittenIsShown) {
    // Call 5 is made only when the records begin, so its refusal finds 33 already reported; call 7
    // sends the block after the last record, so its refusal finds all three positions reported.
    // Until the header is being sized there is nothing to show, so refusals at calls 1 and 3 leave
    // the workbook hidden.
    const struct {
        const char* name;
        const wchar_t* failAt;
        // Judged by the last line of the log. In "AtTheLastCall" only call 8 is refused, so a
        // second request would have succeeded and been logged; false there means Visible is not
        // asked for again.
        bool shown;    // Visible was asked for once after the failure
        // Two when the attempt to show the workbook after the failure is refused as well, as with
        // "5+": the error then carries both messages.
        int failures;  // Excel's message in the error, once or twice
        std::vector<int> positions;
    } cases[] = {
        {"BeforeAnyCell", L"1", false, 1, {}},
        {"AtTheFirstCell", L"3", false, 1, {}},
        {"SizingTheHeader", L"4", true, 1, {33}},
        {"WritingTheHeader", L"5", true, 1, {33}},
        {"WritingTheRecords", L"7", true, 1, {33, 100, 133}},
        {"AtTheLastCall", L"8", false, 1, {33, 100, 133}},
        {"ExcelClosedMeanwhile", L"5+", false, 2, {33}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log_);
        FailAt(c.failAt);
        ClientDataSet table;
        FillWide(table, 1, 2);
        RecordingProgress progress(table);
        ExcelAutomation excel;
        {
            const NoComLeaks noLeaks;
            try {
                SendToExcel(table, excel, &progress);
                ADD_FAILURE() << "a refused call did not end the export";
            } catch (const std::exception& e) {
                const std::string text = e.what();
                const std::size_t first = text.find(kRefused);
                ASSERT_NE(first, std::string::npos) << text;
                // Searching from one character past the first hit finds a second copy of the
                // message, if there is one.
                EXPECT_EQ(text.find(kRefused, first + 1) != std::string::npos, c.failures == 2)
                    << text;
            }
        }
        EXPECT_FALSE(excel.Connected());
        EXPECT_FALSE(table.ControlsDisabled());
        EXPECT_EQ(progress.positions, c.positions);
        const std::vector<std::string> calls = Calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.back() == "Application.Visible(lcid 0, true)", c.shown) << calls.back();
    }
    // A refused export must leave nothing behind that hinders the next one, so a plain export has
    // to reach its last call.
    FailAt(nullptr);
    fs::remove(log_);
    ClientDataSet table;
    FillWide(table, 1, 1);
    ExcelAutomation excel;
    SendToExcel(table, excel, nullptr);
    EXPECT_EQ(Calls().back(), "Application.Visible(lcid 0, true)");
}

TEST_P(ExcelExportTest, StopsAtTheSheetsBoundsAndShowsWhatFitted) {
    // The header takes one of the allowed rows: with 3 rows and 4 records, 2 records fit. With 1
    // column for a table of 2, the header's first cell is written and no record at all. In both
    // cases the workbook is shown before the error reaches the caller.
    const struct {
        const char* name;
        SheetLimits limits;
        std::vector<std::string> message;
        std::vector<std::string> lastCalls;
    } cases[] = {
        {"Rows",
         {3, 16'384},
         {"at most 3 rows", "the header and 2 of the 4 records", "\"Export to CSV\""},
         {"Application.Range(A2:B3)",
          "A2:B3.Value(10, {\"2004-10-12 13:00:00\", \"0.25\"; \"2004-10-12 13:01:00\", "
          "\"1.25\"})",
          "Application.Visible(lcid 0, true)"}},
        // No cell beyond the last column is asked for.
        {"Columns",
         {1'048'576, 1},
         {"at most 1 columns", "the table has 2", "\"Export to CSV\""},
         {"Application.ActiveCell", "A1.Resize(1, 1)", "A1:A1.Value(10, {\"Timestamp\"})",
          "Application.Visible(lcid 0, true)"}},
    };
    const RegionalScope regional({});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log_);
        ClientDataSet table;
        FillWide(table, 1, 4);
        ExcelAutomation excel;
        excel.SetLimits(c.limits);
        try {
            SendToExcel(table, excel, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const ESheetLimit& e) {
            for (const auto& part : c.message)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
        const std::vector<std::string> calls = Calls();
        // Without this, a short log would put `calls.end() - c.lastCalls.size()` before the
        // beginning of the vector.
        ASSERT_GE(calls.size(), c.lastCalls.size());
        EXPECT_EQ(std::vector<std::string>(calls.end() - c.lastCalls.size(), calls.end()),
                  c.lastCalls);
    }
}

// A table of more cells than a block holds goes in blocks of whole rows.
TEST_P(ExcelExportTest, ALongTableGoesInBlocksOfWholeRows) {
    const RegionalScope regional({});
    ClientDataSet table;
    // 40,000 records make two blocks of 16,384 rows and a last one of 7,232. The header holds row
    // 1, so record n, counted from 1, lies in row n + 1 and the last one in row 40001.
    FillWide(table, 1, 40'000);
    ExcelAutomation excel;
    {
        const NoComLeaks noLeaks;
        SendToExcel(table, excel, nullptr);
    }
    std::vector<std::string> ranges;
    std::string last;
    for (const auto& call : Calls()) {
        if (call.starts_with("Application.Range(")) ranges.push_back(call);
        if (call.find(".Value(") != std::string::npos) last = call;
    }
    // 2 cells a row: 16,384 rows fill a block of 32,768 cells.
    EXPECT_EQ(ranges, (std::vector<std::string>{"Application.Range(A2:B16385)",
                                                "Application.Range(A16386:B32769)",
                                                "Application.Range(A32770:B40001)"}));
    EXPECT_TRUE(last.starts_with("A32770:B40001.Value(10, {")) << last.substr(0, 80);
    // The records' values run from 0.25 upwards in steps of 1, so the 40,000th is 39999.25;
    // finding it at the end of the last block shows that no record was lost between blocks.
    EXPECT_TRUE(last.ends_with("\"39999.25\"})")) << last.substr(last.size() - 80);
    EXPECT_EQ(Calls().back(), "Application.Visible(lcid 0, true)");
}

// A busy Excel (a dialog box open, a cell being edited) rejects calls; they are made
// again until it takes them, for as long as the export waits.
TEST_P(ExcelExportTest, ABusyExcelIsWaitedForUpToTheBound) {
    const RegionalScope regional({});
    // Call 5, the header's Value, is rejected three times and then taken. The log shows each
    // rejection as "busy", followed by the same call going through once.
    SetEnvironmentVariableW(L"VERLANTO_EXCEL_BUSY", L"5:3");
    {
        ClientDataSet table;
        FillWide(table, 1, 2);
        ExcelAutomation excel;
        const NoComLeaks noLeaks;
        SendToExcel(table, excel, nullptr);
        const std::vector<std::string> expected = {
            "connect",
            "Application.Workbooks",
            "Workbooks.Add(Template null, lcid 0)",
            "Application.ActiveCell",
            "A1.Resize(1, 2)",
            "busy",
            "busy",
            "busy",
            "A1:B1.Value(10, {\"Timestamp\", \"Tag_1\"})",
            "Application.Range(A2:B3)",
            "A2:B3.Value(10, {\"2004-10-12 13:00:00\", \"0.25\"; \"2004-10-12 13:01:00\", "
            "\"1.25\"})",
            "Application.Visible(lcid 0, true)",
        };
        EXPECT_EQ(Calls(), expected);
    }
    // Busy past the bound: one message that says so, nothing kept, the next export works.
    fs::remove(log_);
    // With "*" the call is rejected however often it is made, so only the client's own bound ends
    // the export.
    SetEnvironmentVariableW(L"VERLANTO_EXCEL_BUSY", L"5:*");
    {
        ClientDataSet table;
        FillWide(table, 1, 2);
        RecordingProgress progress(table);
        ExcelAutomation excel;
        // A short bound keeps the test quick, and the error text below has to name this same
        // figure.
        excel.SetBusyWait(std::chrono::milliseconds(300));
        const NoComLeaks noLeaks;
        try {
            SendToExcel(table, excel, &progress);
            ADD_FAILURE() << "a busy Excel did not end the export";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Excel: Range.Value failed: Excel was busy and "
                                                 "did not accept the call within 300 ms"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(excel.Connected());
        EXPECT_FALSE(table.ControlsDisabled());
        // The rejected call is the header's Value, made when the records begin, so the bar has
        // moved for the header and for no record.
        EXPECT_EQ(progress.positions, (std::vector<int>{33}));
    }
    // The thread's message filter is what it was before.
    IMessageFilter* left = nullptr;
    // Registering null removes the thread's filter and hands back the one that was in place. Null
    // in `left` means the exports took their own filter away, even after the one that failed.
    ASSERT_EQ(CoRegisterMessageFilter(nullptr, &left), S_OK);
    EXPECT_EQ(left, nullptr);
    // The filter handed back carries a reference that now belongs to the caller.
    if (left) left->Release();
    SetEnvironmentVariableW(L"VERLANTO_EXCEL_BUSY", nullptr);
    fs::remove(log_);
    ClientDataSet table;
    FillWide(table, 1, 1);
    ExcelAutomation excel;
    SendToExcel(table, excel, nullptr);
    EXPECT_EQ(Calls().back(), "Application.Visible(lcid 0, true)");
}

TEST_P(ExcelExportTest, WithoutExcelTheExportFailsBeforeTheBarMoves) {
    // Only the name goes; the class and its server stay registered. The lookup by name is what
    // fails, and the next SetUp writes the name again.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Excel.Application");
    ClientDataSet table;
    FillWide(table, 1, 2);
    RecordingProgress progress(table);
    ExcelAutomation excel;
    try {
        SendToExcel(table, excel, &progress);
        ADD_FAILURE() << "no error";
    } catch (const EOleException& e) {
        EXPECT_NE(std::string(e.what()).find("Excel is not installed"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(excel.Connected());
    // Connecting comes before the first report of progress, so a missing Excel leaves the bar
    // untouched.
    EXPECT_TRUE(progress.positions.empty());
    EXPECT_FALSE(table.ControlsDisabled());
}

// COM asks the filter what to do with a call the server rejected.
TEST(BusyMessageFilter, RetriesACallRejectedAsBusyUntilTheBoundOnly) {
    const ComPtr<IMessageFilter> filter = MakeBusyMessageFilter(std::chrono::milliseconds(60'000));
    // An answer of 100 or more tells COM to wait that many milliseconds and call again; -1 cancels
    // the call. The bound itself is already too late: at 59,999 ms the call is retried, at 60,000
    // ms it is given up. A server that rejects outright, not as busy, is not asked again even at 0
    // ms.
    const struct {
        DWORD elapsed, rejectType, answer;
    } cases[] = {
        {0, SERVERCALL_RETRYLATER, 100},
        {59'999, SERVERCALL_RETRYLATER, 100},
        {60'000, SERVERCALL_RETRYLATER, static_cast<DWORD>(-1)},
        {0, SERVERCALL_REJECTED, static_cast<DWORD>(-1)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter->RetryRejectedCall(nullptr, c.elapsed, c.rejectType), c.answer)
            << c.elapsed << " " << c.rejectType;
    }
    // The filter also sees calls coming in to this thread, and must let them through as a thread
    // without a filter would.
    EXPECT_EQ(filter->HandleInComingCall(CALLTYPE_TOPLEVEL, nullptr, 0, nullptr),
              static_cast<DWORD>(SERVERCALL_ISHANDLED));
}

// Runs every TEST_P of the fixture once with each server; the plain TEST of the message filter
// needs no server and runs once.
INSTANTIATE_TEST_SUITE_P(Servers, ExcelExportTest,
                         ::testing::Values(Server::InProcess, Server::OutOfProcess),
                         [](const ::testing::TestParamInfo<Server>& info) {
                             // The name becomes part of the test's name, so it may hold only
                             // letters, digits and underscores and has to differ for each
                             // parameter.
                             return info.param == Server::InProcess ? "InProcess" : "OutOfProcess";
                         });

}  // namespace
}  // namespace verlanto

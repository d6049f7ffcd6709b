// The Excel automation client against a test server registered as "Excel.Application" in
// the Wine prefix, which writes down every call it receives.
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "datasource/Errors.h"
#include "datasource/Value.h"
#include "sheet/win/ExcelAutomation.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;
constexpr wchar_t kExcelClass[] = L"{00024500-0000-0000-C000-000000000046}";

fs::path ThisProgramsFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return fs::path(std::wstring(buffer, length)).parent_path();
}

void SetText(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

class ExcelAutomationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path server = ThisProgramsFolder() / L"verlanto_excel_test_server.dll";
        ASSERT_TRUE(fs::exists(server));
        SetText(L"Excel.Application\\CLSID", nullptr, kExcelClass);
        SetText(std::wstring(L"CLSID\\") + kExcelClass + L"\\InprocServer32", nullptr,
                server.wstring());
        SetText(std::wstring(L"CLSID\\") + kExcelClass + L"\\InprocServer32", L"ThreadingModel",
                L"Apartment");
        log_ = fs::temp_directory_path() /
               (L"verlanto-excel-" + std::to_wstring(GetCurrentProcessId()) + L".log");
        fs::remove(log_);
        SetEnvironmentVariableW(L"VERLANTO_EXCEL_LOG", log_.c_str());
        SetEnvironmentVariableW(L"VERLANTO_EXCEL_FAIL_AT", nullptr);
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"VERLANTO_EXCEL_LOG", nullptr);
        SetEnvironmentVariableW(L"VERLANTO_EXCEL_FAIL_AT", nullptr);
        if (const HMODULE server = GetModuleHandleW(L"verlanto_excel_test_server.dll")) {
            using Count = long (*)();
            const auto objects = reinterpret_cast<Count>(
                reinterpret_cast<void*>(GetProcAddress(server, "VerlantoExcelTestObjects")));
            ASSERT_NE(objects, nullptr);
            EXPECT_EQ(objects(), 0) << "an automation object was kept";
        }
        fs::remove(log_);
    }
    std::vector<std::string> Calls() const {
        std::ifstream in(log_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The calls of an export of `rows` under `header`, in the export's order: connect, add
    // a workbook, the header from the active cell, each record from column A of its row,
    // make Excel visible, let go of it.
    static void Export(ExcelAutomation& excel, const std::vector<std::string>& header,
                       const std::vector<std::vector<std::string>>& rows) {
        excel.Connect();
        excel.WorkbooksAdd(Value(), 0);
        ExcelAutomation::Cell cell = excel.ActiveCell();
        for (const auto& name : header) {
            cell.Value(10, name);
            cell = cell.Next();
        }
        int r = 2;
        for (const auto& row : rows) {
            cell = excel.Range("A" + std::to_string(r++));
            for (const auto& text : row) {
                cell.Value(10, text);
                cell = cell.Next();
            }
        }
        excel.Visible(0, true);
        excel.Disconnect();
    }
    fs::path log_;
};

TEST_F(ExcelAutomationTest, EveryCallReachesExcelInTheExportsOrderWithItsTexts) {
    ExcelAutomation excel;
    Export(excel, {"Timestamp", "Tag \xc3\xa4 1"},
           {{"12.10.2004 13:05:00", "1,5"}, {"12.10.2004", ""}});
    EXPECT_FALSE(excel.Connected());
    const std::vector<std::string> expected = {
        "connect",
        "Application.Workbooks",
        "Workbooks.Add(Template null, lcid 0)",
        "Application.ActiveCell",
        "A1.Value(10, \"Timestamp\")",
        "B1.Value(10, \"Tag \xc3\xa4 1\")",
        "Application.Range(A2)",
        "A2.Value(10, \"12.10.2004 13:05:00\")",
        "B2.Value(10, \"1,5\")",
        "Application.Range(A3)",
        "A3.Value(10, \"12.10.2004\")",
        "B3.Value(10, \"\")",
        "Application.Visible(lcid 0, true)",
    };
    EXPECT_EQ(Calls(), expected);
}

TEST_F(ExcelAutomationTest, ARefusedCallEndsTheExportWithExcelsMessageAndTheNextExportWorks) {
    for (const wchar_t* failAt : {L"1", L"3", L"7", L"12"}) {
        SetEnvironmentVariableW(L"VERLANTO_EXCEL_FAIL_AT", failAt);
        ExcelAutomation excel;
        try {
            Export(excel, {"Timestamp", "Tag1"}, {{"a", "b"}, {"c", "d"}});
            ADD_FAILURE() << "a refused call did not end the export";
        } catch (const EOleException& e) {
            EXPECT_NE(
                std::string(e.what()).find("The object invoked has disconnected from its clients."),
                std::string::npos)
                << e.what();
        }
        excel.Disconnect();
    }
    SetEnvironmentVariableW(L"VERLANTO_EXCEL_FAIL_AT", nullptr);
    fs::remove(log_);
    ExcelAutomation excel;
    Export(excel, {"Timestamp"}, {});
    EXPECT_EQ(Calls().back(), "Application.Visible(lcid 0, true)");
}

TEST_F(ExcelAutomationTest, WithoutExcelTheConnectionFailsWithAMessage) {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Excel.Application");
    ExcelAutomation excel;
    try {
        excel.Connect();
        ADD_FAILURE();
    } catch (const EOleException& e) {
        EXPECT_NE(std::string(e.what()).find("Excel is not installed"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(excel.Connected());
}

}  // namespace
}  // namespace verlanto

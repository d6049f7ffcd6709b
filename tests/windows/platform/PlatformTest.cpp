// The Windows pieces of the platform layer on Wine's kernel32 and shell32: regional
// formats of two locales, file errors from real failed writes, UTF-16 file names, opening
// a document with the program registered for its type, the station root.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "platform/TextFileWriter.h"
#include "platform/win/KnownFolders.h"
#include "platform/win/RegionalWindows.h"
#include "platform/win/WideText.h"
#include "sheet/win/ShellOpener.h"
#include "station/Station.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
  public:
    TempFolder() {
        path_ = fs::temp_directory_path() /
                (L"verlanto-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(counter_++));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

  private:
    static inline int counter_ = 0;
    fs::path path_;
};

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RegionalWindows, FormatsComeFromTheLocale) {
    struct Case {
        const wchar_t* locale;
        RegionalSettings expected;
        const char* otherShortDate;  // Wine's locale data, where it differs from Windows 10's
    };
    const Case cases[] = {
        {L"de-DE", {"dd.MM.yyyy", "HH:mm:ss", ":", ".", ","}, "d.M.yyyy"},
        {L"en-US", {"M/d/yyyy", "h:mm:ss tt", ":", "/", "."}, "M/d/yyyy"},
        // A locale Windows does not know keeps the program's defaults.
        {L"xx-Nowhere", {}, "yyyy-MM-dd"},
    };
    for (const auto& c : cases) {
        const RegionalSettings actual = RegionalFromWindowsLocale(c.locale);
        EXPECT_TRUE(actual.shortDateFormat == c.expected.shortDateFormat ||
                    actual.shortDateFormat == c.otherShortDate)
            << Utf8FromWide(c.locale) << ": " << actual.shortDateFormat;
        EXPECT_EQ(actual.longTimeFormat, c.expected.longTimeFormat) << Utf8FromWide(c.locale);
        EXPECT_EQ(actual.timeSeparator, c.expected.timeSeparator) << Utf8FromWide(c.locale);
        EXPECT_EQ(actual.dateSeparator, c.expected.dateSeparator) << Utf8FromWide(c.locale);
        EXPECT_EQ(actual.decimalSeparator, c.expected.decimalSeparator) << Utf8FromWide(c.locale);
    }
    // The user's own settings are whatever the prefix has; they are complete.
    const RegionalSettings user = ReadRegionalFromLocale();
    EXPECT_FALSE(user.shortDateFormat.empty());
    EXPECT_FALSE(user.decimalSeparator.empty());
}

TEST(FileErrorsWindows, WindowsCodesGiveTheFileErrorTexts) {
    const std::pair<int, std::string> cases[] = {
        {ERROR_FILE_NOT_FOUND, "File not found"},
        {ERROR_PATH_NOT_FOUND, "Invalid filename"},
        {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
        {ERROR_ACCESS_DENIED, "File access denied"},
        {ERROR_DISK_FULL, "Disk full"},
        {ERROR_HANDLE_DISK_FULL, "Disk full"},
        {ERROR_SHARING_VIOLATION, "I/O error 32"},
        {ERROR_INVALID_NAME, "Invalid filename"},
        {ERROR_FILENAME_EXCED_RANGE, "Invalid filename"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(InOutText(InOutCodeOf(error), error), text) << error;
}

TEST(FileErrorsWindows, RealFailedWritesNameTheCauseAndTheFile) {
    TempFolder folder;
    const fs::path locked = folder.Path() / L"locked.csv";
    const HANDLE holder = CreateFileW(locked.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    struct Case {
        const char* what;
        fs::path file;
        int code;
        int systemError;
        std::string text;
    };
    const Case cases[] = {
        {"a folder that does not exist", folder.Path() / L"missing" / L"x.csv", kInvalidFilename,
         ERROR_PATH_NOT_FOUND, "Invalid filename"},
        {"a folder in place of the file", folder.Path(), kFileAccessDenied, ERROR_ACCESS_DENIED,
         "File access denied"},
        {"a name with characters no file name may hold", folder.Path() / L"a<b.csv",
         kInvalidFilename, ERROR_INVALID_NAME, "Invalid filename"},
        // Not one of the causes: the code says so, and the number stays apart.
        {"a file another program holds", locked, kOtherInOutError, ERROR_SHARING_VIOLATION,
         "I/O error 32"},
    };
    for (const auto& c : cases) {
        try {
            TextFileWriter writer(c.file);
            ADD_FAILURE() << c.what;
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), c.code) << c.what;
            EXPECT_EQ(e.SystemError(), c.systemError) << c.what;
            const std::u8string name = c.file.u8string();
            EXPECT_EQ(std::string(e.what()),
                      c.text + " (" + std::string(name.begin(), name.end()) + ")")
                << c.what;
        }
    }
    CloseHandle(holder);

    // A writer used after closing: "File not open", with no system error behind it.
    {
        TextFileWriter closed(folder.Path() / L"closed.csv");
        closed.Close();
        try {
            closed.Write("x");
            closed.Flush();
            ADD_FAILURE() << "a closed writer wrote";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.Code(), kFileNotOpen);
            EXPECT_EQ(e.SystemError(), 0);
            EXPECT_EQ(std::string(e.what()).rfind("File not open (", 0), 0u) << e.what();
        }
    }

    // A full disk: the device that refuses every write with "no space", as Wine maps it.
    const fs::path full = L"Z:\\dev\\full";
    std::unique_ptr<TextFileWriter> writer;
    try {
        writer = std::make_unique<TextFileWriter>(full, 16);
    } catch (const EInOutError& e) {
        GTEST_SKIP() << "no full device to write to: " << e.what();
    }
    try {
        writer->Write("Timestamp,Tag1\r\n");
        writer->Write(std::string(64, 'x'));
        writer->Close();
        ADD_FAILURE() << "a write to a full disk succeeded";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Code(), kDiskFull);
        EXPECT_TRUE(e.SystemError() == ERROR_DISK_FULL || e.SystemError() == ERROR_HANDLE_DISK_FULL)
            << e.SystemError();
        EXPECT_EQ(std::string(e.what()).rfind("Disk full (", 0), 0u) << e.what();
    }
}

TEST(FileNamesWindows, NamesOutsideTheAnsiCodePageAreKept) {
    TempFolder folder;
    const fs::path file = folder.Path() / L"Gr\u00fc\u00dfe \u20ac \u6e29\u5ea6.csv";
    {
        TextFileWriter writer(file);
        writer.Write("Timestamp\r\n");
        writer.Close();
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder.Path() / L"*.csv").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(found.cFileName), L"Gr\u00fc\u00dfe \u20ac \u6e29\u5ea6.csv");
    FindClose(search);
    EXPECT_EQ(ReadAll(file), "Timestamp\r\n");
    // The message of a failure names such a file in UTF-8.
    try {
        TextFileWriter missing(folder.Path() / L"\u20ac" / L"x.csv");
        ADD_FAILURE();
    } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find("\xe2\x82\xac"), std::string::npos) << e.what();
    }
}

fs::path ThisProgramsFolder() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return fs::path(std::wstring(buffer, length)).parent_path();
}

void SetRegistryText(const std::wstring& key, const std::wstring& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

TEST(ShellOpenerWindows, StartsTheProgramRegisteredForTheTypeAndDoesNotWait) {
    // The test's own document type, opened by the probe next to this program.
    const fs::path probe = ThisProgramsFolder() / L"verlanto_open_probe.exe";
    ASSERT_TRUE(fs::exists(probe));
    SetRegistryText(L".verlantoprobe", L"Verlanto.Probe");
    SetRegistryText(L"Verlanto.Probe\\shell\\open\\command",
                    L"\"" + probe.wstring() + L"\" \"%1\"");
    TempFolder folder;
    const fs::path document = folder.Path() / L"AC_Fast \u20ac.verlantoprobe";
    { std::ofstream(document) << "x"; }
    const std::u8string name = document.u8string();
    ShellOpener opener;
    opener.Open(std::string(name.begin(), name.end()));
    const fs::path marker = document.wstring() + L".opened";
    for (int i = 0; i < 200 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(marker));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ReadAll(marker), std::string(name.begin(), name.end()));

    const fs::path unknown = folder.Path() / L"x.verlantonobodyopens";
    { std::ofstream(unknown) << "x"; }
    const std::u8string unknownName = unknown.u8string();
    try {
        opener.Open(std::string(unknownName.begin(), unknownName.end()));
        ADD_FAILURE() << "a document without a program was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("x.verlantonobodyopens"), std::string::npos)
            << e.what();
    }
}

TEST(StationRootWindows, LivesUnderTheLocalApplicationDataUnlessNamed) {
    SetEnvironmentVariableW(L"VERLANTO_STATIONS", nullptr);
    _wputenv(L"VERLANTO_STATIONS=");
    const fs::path local = LocalAppDataFolder();
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(StationRoot(), local / L"Verlanto" / L"stations");
    _wputenv(L"VERLANTO_STATIONS=C:\\Stations \u20ac");
    EXPECT_EQ(StationRoot(), fs::path(L"C:\\Stations \u20ac"));
    _wputenv(L"VERLANTO_STATIONS=");
}

}  // namespace
}  // namespace verlanto

// The Windows pieces of the platform layer on Wine's kernel32 and shell32: regional
// formats of two locales, file errors from real failed writes, UTF-16 file names, opening
// a document with the program registered for its type, the station root, creating a file
// only where none is, the C locale of one thread, the identity of a station file.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "export/OutputFile.h"
#include "platform/FileHandle.h"
#include "platform/NewFile.h"
#include "platform/TextFileWriter.h"
#include "platform/ThreadCLocale.h"
#include "platform/Utf8Path.h"
#include "platform/win/KnownFolders.h"
#include "platform/win/RegionalWindows.h"
#include "platform/win/WideText.h"
#include "sheet/win/ShellOpener.h"
#include "station/Station.h"
#include "station/StationFileIdentity.h"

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

// What a program of ours started with `commandLine` reads as its arguments.
std::string ArgumentsSeenBy(const fs::path& program, const std::wstring& commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return "no pipe";
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    PROCESS_INFORMATION process{};
    std::wstring line = L"\"" + program.wstring() + L"\" " + commandLine;
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(write);
    std::string out;
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0)
            out.append(buffer, got);
        WaitForSingleObject(process.hProcess, 30000);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    } else {
        out = "not started";
    }
    CloseHandle(read);
    return out;
}

// The ANSI code page has no "Ł" and no "温"; a narrow argv holds "?" for them.
TEST(ProgramArgumentsWindows, ArgumentsArriveInUtf8WhateverTheCodePage) {
    const fs::path probe = ThisProgramsFolder() / L"verlanto_arguments_probe.exe";
    ASSERT_TRUE(fs::exists(probe));
    EXPECT_EQ(ArgumentsSeenBy(probe,
                              L"--tags \"R\u00fccklauf\" --class \u0141\u00f3d\u017a_ "
                              L"\"Provider=SQLOLEDB.1;Data Source=J\u00fcrgen\\\u6e29\u5ea6\""),
              "--tags\nR\xc3\xbc"
              "cklauf\n--class\n\xc5\x81\xc3\xb3"
              "d\xc5\xba_\nProvider=SQLOLEDB.1;Data Source=J\xc3\xbc"
              "rgen\\\xe6\xb8\xa9\xe5\xba\xa6\n");
    EXPECT_EQ(ArgumentsSeenBy(probe, L""), "");
}

// A path crosses to UTF-8 interfaces (SQLite, the messages) and back unchanged, whatever
// the ANSI code page holds.
TEST(Utf8PathWindows, PathsCrossToUtf8AndBackUnchanged) {
    struct Case {
        const wchar_t* path;
        const char* utf8;
    };
    const Case cases[] = {
        {L"C:\\Users\\J\u00fcrgen\\AppData\\Local\\Verlanto\\stations",
         "C:\\Users\\J\xc3\xbcrgen\\AppData\\Local\\Verlanto\\stations"},
        {L"D:\\\u6e29\u5ea6\\\u0141\u00f3d\u017a \u20ac.db",
         "D:\\\xe6\xb8\xa9\xe5\xba\xa6\\\xc5\x81\xc3\xb3"
         "d\xc5\xba \xe2\x82\xac.db"},
        {L"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8FromPath(fs::path(c.path)), c.utf8);
        EXPECT_EQ(PathFromUtf8(c.utf8).wstring(), c.path);
    }
    // A folder of that kind holds files that are found again by the converted name.
    TempFolder folder;
    const fs::path profile = folder.Path() / L"J\u00fcrgen \u6e29\u5ea6";
    fs::create_directories(profile);
    std::ofstream(profile / L"station.db") << "x";
    EXPECT_TRUE(fs::exists(PathFromUtf8(Utf8FromPath(profile / L"station.db"))));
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

TEST(NewFileWindows, CreatesOnlyWhatIsNotThere) {
    TempFolder folder;
    const fs::path taken = folder.Path() / L"taken.xlsx";
    std::ofstream(taken) << "kept";
    const struct {
        const char* what;
        fs::path file;
        bool created;
        bool exists;  // the error says the name was taken
    } cases[] = {
        {"a new name", folder.Path() / L"new \u00e4.xlsx", true, false},
        {"a name that is taken", taken, false, true},
        {"a folder that does not exist", folder.Path() / L"missing" / L"x.xlsx", false, false},
    };
    for (const auto& c : cases) {
        std::error_code error;
        const std::u8string name = c.file.u8string();
        EXPECT_EQ(CreateNewFile(std::string(name.begin(), name.end()), error), c.created) << c.what;
        EXPECT_EQ(error == std::errc::file_exists, c.exists) << c.what << ": " << error.message();
        EXPECT_EQ(static_cast<bool>(error), !c.created) << c.what;
        if (c.created) {
            EXPECT_EQ(fs::file_size(c.file), 0u) << c.what;
        }
    }
    EXPECT_EQ(ReadAll(taken), "kept");
}

TEST(ThreadCLocaleWindows, NumbersAreWrittenWithAPointWhileItLives) {
    // The C runtime's own printf, as a library built against it formats (the compiler's
    // printf here may be its own, which knows no locale), and its decimal point.
    const auto written = [] {
        char text[16] = {};
        _snprintf(text, sizeof text - 1, "%.1f", 8.4);
        return std::string(text) + " " + std::localeconv()->decimal_point;
    };
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "German_Germany.1252"), nullptr);
    ASSERT_EQ(written(), "8,4 ,") << "the process locale has no decimal comma";
    {
        const ThreadCLocale fileFormat;
        EXPECT_EQ(written(), "8.4 .");
        // Other threads keep the process's locale, where the runtime has locales per
        // thread (Wine's msvcrt.dll, which this build links, has none).
        if (_configthreadlocale(0) == _ENABLE_PER_THREAD_LOCALE) {
            std::string other;
            std::thread([&] { other = written(); }).join();
            EXPECT_EQ(other, "8,4 ,");
        }
    }
    EXPECT_EQ(written(), "8,4 ,");
    std::setlocale(LC_ALL, before.c_str());
}

TEST(StationFileWindows, TheIdentityChangesWithTheFileAndItsLog) {
    TempFolder folder;
    const fs::path file = folder.Path() / L"CC_PLANT_R.db";
    const auto write = [](const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    };
    std::string header(100, '\0');
    header[24] = 1;
    header[27] = 2;
    write(file, header);
    EXPECT_FALSE(IdentifyStationFile(folder.Path() / L"missing.db"));
    const auto first = IdentifyStationFile(file);
    ASSERT_TRUE(first);
    // The change counter is read through SQLite's connection, never by opening the file.
    EXPECT_EQ(first->changeCounter, 0u);
    EXPECT_EQ(first->size, 100);
    EXPECT_FALSE(first->hasWal);
    EXPECT_EQ(IdentifyStationFile(file), first);

    // A commit that grows the file.
    header += std::string(100, '\0');
    write(file, header);
    const auto second = IdentifyStationFile(file);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size, 200);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->inode, first->inode);

    write(fs::path(file.native() + L"-wal"), std::string(32, 'w'));
    const auto withLog = IdentifyStationFile(file);
    ASSERT_TRUE(withLog);
    EXPECT_TRUE(withLog->hasWal);
    EXPECT_EQ(withLog->walSize, 32);
    EXPECT_NE(withLog->walInode, withLog->inode);

    // Another file of the same bytes is another file.
    const fs::path copy = folder.Path() / L"copy.db";
    write(copy, header);
    const auto other = IdentifyStationFile(copy);
    ASSERT_TRUE(other);
    EXPECT_NE(other->inode, second->inode);
    EXPECT_EQ(other->device, second->device);
}

TEST(OutputFileWindows, AnOutputIsExaminedWrittenAndPutInPlace) {
    TempFolder folder;
    const fs::path existing = folder.Path() / L"wide.csv";
    const fs::path readOnly = folder.Path() / L"kept.csv";
    std::ofstream(existing) << "old";
    std::ofstream(readOnly) << "kept";
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    const struct {
        const char* what;
        fs::path file;
        bool exists, isFolder, regular;
    } examined[] = {
        {"a missing file", folder.Path() / L"new.csv", false, false, false},
        {"a file under a missing folder", folder.Path() / L"missing" / L"x.csv", false, false,
         false},
        {"a folder", folder.Path(), true, true, false},
        {"a file", existing, true, false, true},
        {"the null device", L"\\\\.\\NUL", true, false, false},
    };
    for (const auto& c : examined) {
        OutputTarget target;
        EXPECT_EQ(ExamineOutput(c.file, target), 0) << c.what;
        EXPECT_EQ(target.exists, c.exists) << c.what;
        EXPECT_EQ(target.folder, c.isFolder) << c.what;
        EXPECT_EQ(target.regular, c.regular) << c.what;
    }
    // The errors read as the same causes as on POSIX systems.
    const std::pair<int, std::string> errors[] = {
        {IsAFolderError(), "File access denied"},
        {NotAFolderError(), "Invalid filename"},
        {CheckFolder(existing), "Invalid filename"},
        {CheckFolder(folder.Path() / L"missing"), "File not found"},
        {CheckWritable(readOnly), "File access denied"},
    };
    for (const auto& [error, text] : errors) EXPECT_EQ(InOutText(InOutCodeOf(error), error), text);
    EXPECT_EQ(CheckFolder(folder.Path()), 0);
    EXPECT_EQ(CheckWritable(existing), 0);

    // Written under a new name, then put in place of the old file in one step.
    const fs::path temporary = folder.Path() / L".wide.csv.part";
    int handle = -1;
    ASSERT_EQ(CreateNewOutput(temporary, handle), 0);
    int again = -1;
    EXPECT_EQ(CreateNewOutput(temporary, again), ERROR_FILE_EXISTS);
    std::size_t written = 0;
    EXPECT_EQ(WriteToFile(handle, "new", 3, written), 0);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(SyncFile(handle), 0);
    EXPECT_EQ(CloseFile(handle), 0);
    EXPECT_EQ(RenameOutput(temporary, existing), 0);
    EXPECT_EQ(ReadAll(existing), "new");
    EXPECT_FALSE(fs::exists(temporary));
    // A device takes the bytes as they come.
    int device = -1;
    ASSERT_EQ(OpenExistingOutput(L"\\\\.\\NUL", device), 0);
    EXPECT_EQ(WriteToFile(device, "x", 1, written), 0);
    EXPECT_EQ(CloseFile(device), 0);
    RemoveOutput(existing.c_str());
    EXPECT_FALSE(fs::exists(existing));
    EXPECT_EQ(ReadAll(readOnly), "kept");

    // A file for a library that writes by name (the workbook): hidden beside the target,
    // written by its name while the handle is open, and read back through the handle.
    int scratch = -1;
    fs::path name;
    bool named = false;
    const fs::path fallback = folder.Path() / L".wide.xlsx.1-1.part";
    ASSERT_EQ(CreateScratchFile(folder.Path(), fallback, scratch, name, named), 0);
    EXPECT_TRUE(named);
    EXPECT_EQ(name, fallback);
    std::FILE* writer = _wfopen(name.c_str(), L"wb");
    ASSERT_NE(writer, nullptr);
    std::fputs("workbook", writer);
    std::fclose(writer);
    char text[16];
    std::size_t read = 0;
    EXPECT_EQ(ReadFileAt(scratch, text, sizeof text, 0, read), 0);
    EXPECT_EQ(std::string(text, read), "workbook");
    EXPECT_EQ(ReadFileAt(scratch, text, sizeof text, read, read), 0);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(CloseFile(scratch), 0);
    RemoveOutput(name.c_str());
    EXPECT_FALSE(fs::exists(name));
    // A temporary file of a process that runs is never taken for a stopped run's.
    EXPECT_TRUE(ProcessRunning(GetCurrentProcessId()));
}

}  // namespace
}  // namespace verlanto

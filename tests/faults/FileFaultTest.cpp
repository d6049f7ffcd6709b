// The files of the exports failing for real. The CSV file fails at its first, a middle
// or its last write: a file-size limit of the process stops the file there, as a quota
// or a full disk would (the viewer's tests cover /dev/full, which refuses every write). The
// workbook of "Export to Excel" cannot be saved where its folder cannot be made, its program cannot
// be started, or the sheet ends before the table does. After each the user sees one message naming
// the file or folder, no window of the operation is left, the grid shows the unchanged result
// table, what reached the file is what a clean run had written up to there, and once the cause is
// gone the same export gives the clean result.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QGroupBox>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datasource/Connection.h"
#include "datasource/OleDateTime.h"
#include "sheet/DesktopExcel.h"
#include "sheet/DocumentOpener.h"
#include "station/Station.h"
#include "tests/faults/ViewerFixture.h"
#include "viewer/ResultTable.h"
#include "viewer/ui/Form2.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using test::Settle;

constexpr const char* kClass = "CC_FILE_TEST_0001";
constexpr std::uintmax_t kMiB = 1 << 20;

// Files larger than this fail to grow, as on a full disk, until the object goes. The
// signal the kernel sends for it is ignored, so the write reports the error instead.
class ScopedFileSizeLimit {
  public:
    explicit ScopedFileSizeLimit(std::uintmax_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = rlim_t(bytes);
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previousHandler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    sighandler_t previousHandler_ = SIG_DFL;
};

// The files the process holds open, by name. Sockets, pipes and event descriptors are left
// out: the toolkit opens and closes those on its own threads at any moment, and what an
// export could leak is a file (the workbook, its streaming temporary file).
std::vector<std::string> OpenFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (error || target.empty() || target.front() != '/') continue;
        if (target.rfind("/dev/", 0) == 0 || target.rfind("/proc/", 0) == 0) continue;
        files.push_back(target);
    }
    std::sort(files.begin(), files.end());
    return files;
}

class FileFaultTest : public test::ViewerFixture {
  protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        RegisterEmbeddedStation();
    }

    // Three class databases of `rows` rows each and two tags.
    void CreateTestClass(std::size_t rows) {
        std::vector<std::vector<double>> times;
        for (int d = 0; d < 3; ++d) {
            times.push_back(EvenTimes(EncodeOleDate({2024, 3, d + 1, 0, 0, 0, 0}), rows, 5));
        }
        CreateClass(kClass, 2, times);
        StartProgram();
        Connect(kClass);
    }

    static Names ResultTable() { return test::TableRows(*Form2->ClientDataSet1); }
    static std::string CountCaption() { return Form2->GroupBox2->title().toStdString(); }

    // One error box, naming `mentioned`, after every window of the operation was gone.
    void ExpectOneErrorNaming(const std::string& mentioned) {
        ASSERT_EQ(messages_->shown.size(), 1u);
        EXPECT_TRUE(messages_->shown[0].error);
        EXPECT_NE(messages_->shown[0].text.find(mentioned), std::string::npos)
            << messages_->shown[0].text;
        EXPECT_EQ(messages_->shownDuringAnOperation, 0);
    }
};

TEST_F(FileFaultTest, ACsvFileThatStopsGrowingKeepsWhatWasWrittenAndTheNextExportIsClean) {
    struct Case {
        const char* name;
        const char* file;
        std::function<std::uintmax_t(std::uintmax_t cleanSize)> limit;
    };
    // The writer hands the file 1 MiB at a time and the rest on closing; the clean file
    // is over 2 MiB, so these limits stop its first, its second and its last write.
    const Case cases[] = {
        {"the first write", "first.csv", [](std::uintmax_t) { return kMiB / 2; }},
        {"a middle write", "middle.csv", [](std::uintmax_t) { return kMiB + kMiB / 2; }},
        {"the last write, on closing", "last.csv",
         [](std::uintmax_t cleanSize) { return cleanSize - 1000; }},
    };
    CreateTestClass(12000);
    Click(&TForm2::Button4);
    const Names table = ResultTable();
    const std::string caption = CountCaption();
    dialog_->answer = Root() / "clean.csv";
    Click(&TForm2::Button6);
    ASSERT_TRUE(messages_->shown.empty());
    const std::string clean = test::ReadFile(Root() / "clean.csv");
    ASSERT_GT(clean.size(), 2 * kMiB + 1000);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Root() / c.file;
        const std::uintmax_t limit = c.limit(clean.size());
        messages_->shown.clear();
        messages_->shownDuringAnOperation = 0;
        dialog_->answer = file;
        {
            const ScopedFileSizeLimit limited(limit);
            Click(&TForm2::Button6);
        }

        ExpectOneErrorNaming("Disk full (" + file.string() + ")");
        EXPECT_TRUE(test::NoOperationWindowLeft());
        EXPECT_TRUE(test::GridOnResultTable());
        EXPECT_EQ(ResultTable(), table);
        EXPECT_EQ(CountCaption(), caption);
        EXPECT_EQ(test::ReadFile(file), clean.substr(0, limit));

        messages_->shown.clear();
        dialog_->answer = Root() / "again.csv";
        Click(&TForm2::Button6);
        EXPECT_TRUE(messages_->shown.empty());
        EXPECT_EQ(test::ReadFile(Root() / "again.csv"), clean);
    }

    Form2->close();
    Settle();
    EXPECT_FALSE(Form2->ADOConnection1->Connected());
}

TEST_F(FileFaultTest, AWorkbookThatCannotBeSavedIsReportedWithItsPlaceAndTheNextExportWorks) {
    struct Case {
        const char* name;
        // Prepares the cause; returns the folder setting (empty: the default folder)
        // and the place the message names.
        std::function<std::pair<std::string, std::string>(const fs::path& root)> prepare;
    };
    std::unique_ptr<test::ScopedEnvironment> home, config;
    const Case cases[] = {
        {"a file where the Verlanto folder of the documents should be",
         [&](const fs::path& root) {
             fs::create_directories(root / "home" / "Documents");
             std::ofstream(root / "home" / "Documents" / "Verlanto") << "a file";
             fs::create_directories(root / "config");
             home = std::make_unique<test::ScopedEnvironment>("HOME", (root / "home").string());
             config = std::make_unique<test::ScopedEnvironment>("XDG_CONFIG_HOME",
                                                                (root / "config").string());
             return std::pair{std::string(), (root / "home/Documents/Verlanto").string()};
         }},
        {"a file where a folder of the path should be",
         [](const fs::path& root) {
             std::ofstream(root / "plain") << "a file";
             const std::string folder = (root / "plain" / "sheets").string();
             return std::pair{folder, folder};
         }},
        {"a folder that cannot be made under /proc",
         [](const fs::path&) {
             return std::pair{std::string("/proc/verlanto/sheets"),
                              std::string("/proc/verlanto/sheets")};
         }},
    };
    CreateTestClass(3);
    Click(&TForm2::Button4);
    const Names table = ResultTable();
    const std::string caption = CountCaption();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [folder, place] = c.prepare(Root());
        Form2->ExcelApplication1->SetOutputFolder(folder);
        messages_->shown.clear();
        messages_->shownDuringAnOperation = 0;
        opener_->opened.clear();
        const std::vector<std::string> files = OpenFiles();

        Click(&TForm2::Button5);

        ExpectOneErrorNaming(place);
        EXPECT_TRUE(opener_->opened.empty());
        EXPECT_TRUE(test::NoOperationWindowLeft());
        EXPECT_TRUE(test::GridOnResultTable());
        EXPECT_FALSE(Form2->ClientDataSet1->ControlsDisabled());
        EXPECT_EQ(ResultTable(), table);
        EXPECT_EQ(CountCaption(), caption);
        EXPECT_EQ(OpenFiles(), files);

        home.reset();
        config.reset();
        Form2->ExcelApplication1->SetOutputFolder((Root() / "sheets").string());
        messages_->shown.clear();
        Click(&TForm2::Button5);
        EXPECT_TRUE(messages_->shown.empty());
        ASSERT_EQ(opener_->opened.size(), 1u);
        EXPECT_TRUE(fs::is_regular_file(opener_->opened[0]));
    }
}

TEST_F(FileFaultTest, AWorkbookWhoseProgramCannotBeStartedStaysSavedAndIsReportedOnce) {
    CreateTestClass(3);
    Click(&TForm2::Button4);
    const Names table = ResultTable();
    Form2->ExcelApplication1->SetOpener(
        std::make_shared<DesktopOpener>((Root() / "no-such-program").string()));

    Click(&TForm2::Button5);

    std::vector<fs::path> saved;
    for (const auto& entry : fs::directory_iterator(Root() / "sheets")) saved.push_back(entry);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].extension(), ".xlsx");
    ExpectOneErrorNaming(saved[0].string() + "\" was saved, but ");
    EXPECT_TRUE(test::NoOperationWindowLeft());
    EXPECT_TRUE(test::GridOnResultTable());
    EXPECT_EQ(ResultTable(), table);

    Form2->ExcelApplication1->SetOpener(opener_);
    messages_->shown.clear();
    Click(&TForm2::Button5);
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(opener_->opened.size(), 1u);
}

TEST_F(FileFaultTest, AWorkbookWhoseRowsStopGrowingIsReportedAndNotHandedOn) {
    // The sheet's rows are streamed to a temporary file as they are written (about 5
    // MiB here); these limits stop it near its start, in its middle and near its end.
    const std::uintmax_t limits[] = {kMiB / 4, kMiB, 4 * kMiB};
    CreateTestClass(12000);
    Click(&TForm2::Button4);
    const Names table = ResultTable();
    const fs::path sheets = Root() / "sheets";

    for (const std::uintmax_t limit : limits) {
        SCOPED_TRACE(limit);
        messages_->shown.clear();
        messages_->shownDuringAnOperation = 0;
        opener_->opened.clear();
        const std::vector<std::string> files = OpenFiles();
        {
            const ScopedFileSizeLimit limited(limit);
            Click(&TForm2::Button5);
        }

        // A workbook cut short is no export: nothing is opened or left in the folder.
        ExpectOneErrorNaming("The workbook could not be saved as \"" + sheets.string() + "/");
        EXPECT_TRUE(opener_->opened.empty());
        EXPECT_TRUE(!fs::exists(sheets) || fs::is_empty(sheets));
        EXPECT_TRUE(test::NoOperationWindowLeft());
        EXPECT_TRUE(test::GridOnResultTable());
        EXPECT_EQ(ResultTable(), table);
        EXPECT_EQ(OpenFiles(), files);
    }

    messages_->shown.clear();
    Click(&TForm2::Button5);
    EXPECT_TRUE(messages_->shown.empty());
    ASSERT_EQ(opener_->opened.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(opener_->opened[0]));
}

TEST_F(FileFaultTest, ASheetThatEndsBeforeTheTableKeepsTheRowsThatFitAndSaysHowMany) {
    // Nine records; the sheet ends before the first, a middle and the last of them.
    const std::int64_t sheetRows[] = {1, 5, 9};
    CreateTestClass(3);
    Click(&TForm2::Button4);
    const Names table = ResultTable();
    ASSERT_EQ(table.size(), 10u);

    for (const std::int64_t rows : sheetRows) {
        SCOPED_TRACE(rows);
        Form2->ExcelApplication1->SetLimits({rows, 16'384});
        messages_->shown.clear();
        messages_->shownDuringAnOperation = 0;
        opener_->opened.clear();

        Click(&TForm2::Button5);

        ExpectOneErrorNaming("the header and " + std::to_string(rows - 1) +
                             " of the 9 records were exported");
        ASSERT_EQ(opener_->opened.size(), 1u);
        EXPECT_TRUE(fs::is_regular_file(opener_->opened[0]));
        EXPECT_TRUE(test::NoOperationWindowLeft());
        EXPECT_TRUE(test::GridOnResultTable());
        EXPECT_FALSE(Form2->ClientDataSet1->ControlsDisabled());
        EXPECT_EQ(ResultTable(), table);
    }

    Form2->ExcelApplication1->SetLimits({});
    messages_->shown.clear();
    opener_->opened.clear();
    Click(&TForm2::Button5);
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(opener_->opened.size(), 1u);
}

}  // namespace
}  // namespace verlanto

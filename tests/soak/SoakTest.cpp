// The viewer's whole round, 200 times in one process on the demo station: Connect,
// View, View All (Fast), Export to CSV, Export to Excel, close. Every round gives the
// same table, file and workbook as the first, and the process does not grow between
// the 10th and the 200th round: not in resident memory (under AddressSanitizer, in heap
// in use), open descriptors or widgets. Under the sanitizers a round that leaks also
// fails at exit.
#include <gtest/gtest.h>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define VERLANTO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VERLANTO_ASAN 1
#endif
#endif
#ifdef VERLANTO_ASAN
// The heap in use, from AddressSanitizer's allocator (its header does not come with
// every compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "datasource/Connection.h"
#include "sheet/DesktopExcel.h"
#include "sheet/DocumentOpener.h"
#include "station/Station.h"
#include "station/StationDemo.h"
#include "station/StationRequest.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/StationFixture.h"
#include "viewer/ResultTable.h"
#include "viewer/ui/Form2.h"
#include "viewer/ui/Form4.h"
#include "viewer/ui/SaveDialog.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 200;
constexpr int kSettledRound = 10;  // by then every cache and pool has its working size
constexpr std::int64_t kAllowedGrowthKiB = 8 * 1024;

// The demo's slow class: 20 tags, a value a minute; a day of it, across two segments.
constexpr const char* kClass = "AC_PLANT01_TLG_Slow";
constexpr const char* kNow = "2024-03-11 09:15:22";
constexpr const char* kRequest = "TAG:R,1,2024-03-10 09:00:00,2024-03-11 09:00:00";
constexpr int kRows = 1441;

void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// What the process holds: resident memory after the allocator has given back what it
// holds free, and the heap in use.
struct Footprint {
    std::int64_t residentKiB = -1;
    std::int64_t heapKiB = -1;
};

Footprint Measure() {
    Footprint footprint;
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) footprint.residentKiB = std::stoll(line.substr(6));
    }
#ifdef VERLANTO_ASAN
    footprint.heapKiB = std::int64_t(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    footprint.heapKiB = std::int64_t(mallinfo2().uordblks / 1024);
#endif
    return footprint;
}

// Under AddressSanitizer freed blocks wait in a quarantine of a few hundred MiB before
// they are reused, so resident memory grows while the heap in use stays put; there the
// heap is what must not grow.
std::int64_t Growth(const Footprint& from, const Footprint& to) {
#ifdef VERLANTO_ASAN
    return to.heapKiB - from.heapKiB;
#else
    return to.residentKiB - from.residentKiB;
#endif
}

std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

class ScriptedSaveDialog : public FileSaveDialog {
  public:
    explicit ScriptedSaveDialog(fs::path answer) : answer_(std::move(answer)) {}
    std::optional<fs::path> Execute(QWidget*, const QString&, const QString&,
                                    const QString&) override {
        return answer_;
    }

  private:
    fs::path answer_;
};

class RecordingOpener : public DocumentOpener {
  public:
    void Open(const std::string& path) override { opened.push_back(path); }
    std::vector<std::string> opened;
};

// What one round leaves.
struct RoundResult {
    std::string viewCaption, fastCaption;
    std::vector<std::string> table;  // a few cells of the wide table
    std::string csv;
    // The workbook's bytes differ from round to round by the time stamps it carries.
    bool workbookSaved = false;
    bool operator==(const RoundResult&) const = default;
};

void PrintTo(const RoundResult& r, std::ostream* out) {
    *out << "{" << r.viewCaption << ", " << r.fastCaption << ", cells";
    for (const auto& cell : r.table) *out << " " << cell;
    *out << ", " << r.csv.size() << " bytes of CSV, workbook " << (r.workbookSaved ? "" : "not ")
         << "saved}";
}

class SoakTest : public test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        now_ = std::make_unique<test::ScopedEnvironment>("VERLANTO_STATION_NOW", kNow);
        ASSERT_TRUE(CreateDemoStation(Root(), StationNowMilliseconds(), false).created);
        RegisterEmbeddedStation();
        previousDialog_ = SetFileSaveDialog(std::make_shared<ScriptedSaveDialog>(Csv()));
        previousPresenter_ = SetMessagePresenter(messages_);
        forms_ = std::make_unique<ApplicationForms>();
        Form1->show();
        Settle();
        Form2->ExcelApplication1->SetOpener(opener_);
        Form2->ExcelApplication1->SetOutputFolder((Root() / "sheets").string());
    }
    void TearDown() override {
        forms_.reset();
        SetMessagePresenter(previousPresenter_);
        SetFileSaveDialog(previousDialog_);
        now_.reset();
        StationFixture::TearDown();
    }

    fs::path Csv() const { return Root() / "soak.csv"; }

    RoundResult Round() {
        RoundResult result;
        Form1->ComboBox1->setEditText(kClass);
        Form1->Button1->click();
        Settle();
        Form2->Edit1->setText(kRequest);
        Form2->Button1->click();
        result.viewCaption = Form2->GroupBox2->title().toStdString();
        Form2->Button4->click();
        result.fastCaption = Form2->GroupBox2->title().toStdString();
        const ClientDataSet& table = *Form2->ClientDataSet1;
        for (const std::int64_t row : {std::int64_t(0), table.RecordCount() - 1}) {
            for (int column = 0; column < table.ColumnCount(); column += 7) {
                result.table.push_back(table.ValueAt(row, column).AsText());
            }
        }
        Form2->Button6->click();
        result.csv = ReadFile(Csv());
        Form2->Button5->click();
        if (opener_->opened.size() == 1) {
            result.workbookSaved = fs::file_size(opener_->opened[0]) > 0;
            fs::remove(opener_->opened[0]);
        }
        opener_->opened.clear();
        Form2->close();
        Settle();
        return result;
    }

    std::shared_ptr<test::RecordingPresenter> messages_ =
        std::make_shared<test::RecordingPresenter>();
    std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();

  private:
    std::unique_ptr<test::ScopedEnvironment> now_;
    std::shared_ptr<MessagePresenter> previousPresenter_;
    std::shared_ptr<FileSaveDialog> previousDialog_;
    std::unique_ptr<ApplicationForms> forms_;
};

TEST_F(SoakTest, TwoHundredRoundsGiveTheSameResultsAndTheProcessDoesNotGrow) {
    const auto started = std::chrono::steady_clock::now();
    const RoundResult first = Round();
    ASSERT_TRUE(messages_->shown.empty()) << messages_->shown.front().text;
    ASSERT_EQ(first.viewCaption, "Records read  " + std::to_string(kRows));
    ASSERT_EQ(first.fastCaption, "Records read  " + std::to_string(kRows));
    ASSERT_TRUE(first.workbookSaved);
    ASSERT_EQ(std::count(first.csv.begin(), first.csv.end(), '\n'), kRows + 1);

    Footprint settled;
    std::size_t settledDescriptors = 0;
    qsizetype settledWidgets = 0;
    for (int round = 2; round <= kRounds; ++round) {
        const RoundResult result = Round();
        ASSERT_TRUE(messages_->shown.empty())
            << "round " << round << ": " << messages_->shown.front().text;
        ASSERT_EQ(result, first) << "round " << round;
        ASSERT_EQ(Form4, nullptr);
        ASSERT_FALSE(Form2->ADOConnection1->Connected());
        if (round == kSettledRound) {
            settled = Measure();
            settledDescriptors = OpenDescriptors();
            settledWidgets = QApplication::allWidgets().size();
        }
    }
    const Footprint last = Measure();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << "after round " << kSettledRound << ": resident " << settled.residentKiB
              << " KiB, heap " << settled.heapKiB << " KiB; after round " << kRounds
              << ": resident " << last.residentKiB << " KiB, heap " << last.heapKiB << " KiB ("
              << seconds << " s for " << kRounds << " rounds)\n";
    RecordProperty("ResidentKiBAtSettledRound", std::to_string(settled.residentKiB));
    RecordProperty("ResidentKiBAtLastRound", std::to_string(last.residentKiB));
    RecordProperty("HeapKiBAtSettledRound", std::to_string(settled.heapKiB));
    RecordProperty("HeapKiBAtLastRound", std::to_string(last.heapKiB));
    EXPECT_LE(Growth(settled, last), kAllowedGrowthKiB);
    EXPECT_EQ(OpenDescriptors(), settledDescriptors);
    EXPECT_EQ(QApplication::allWidgets().size(), settledWidgets);
}

}  // namespace
}  // namespace verlanto

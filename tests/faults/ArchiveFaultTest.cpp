// The archive provider failing at one request of an operation, and the tag list failing
// before the first. The failures are real: just before the station answers the chosen
// request (or opens the tag list), the database it goes to is taken away, replaced by
// garbage, cut short, or locked by a writer, and the station itself refuses.
// Afterwards the user sees one message naming the database, no window of the
// operation is left, the grid shows the result table with exactly what a clean run had
// appended up to there, closing the viewer closes the archive connection, and once the
// database is back the same operation gives the clean result.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QGroupBox>
#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "datasource/Connection.h"
#include "datasource/OleDateTime.h"
#include "datasource/Provider.h"
#include "station/Station.h"
#include "station/StationArchive.h"
#include "station/StationSql.h"
#include "tests/faults/ViewerFixture.h"
#include "viewer/ResultTable.h"
#include "viewer/ui/Form2.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using test::Settle;

constexpr const char* kClass = "CC_FAULT_TEST_0001";
// Three class databases of two tags each; every request of every operation reads a
// database file (the first tag by a range query, the second by reading it whole), so
// the damage is met at the request it was done for.
const std::vector<std::size_t> kRowsPerDatabase = {4, 3, 2};
constexpr int kTags = 2;

enum class Damage { Removed, Garbage, Truncated, Locked };

// Damages one database file of the station for the life of the object, then puts it
// back as it was.
class DatabaseDamage {
  public:
    DatabaseDamage(fs::path file, Damage damage)
        : file_(std::move(file)), aside_(file_.string() + ".aside") {
        switch (damage) {
            case Damage::Removed:
                fs::rename(file_, aside_);
                break;
            case Damage::Garbage: {
                fs::rename(file_, aside_);
                std::ofstream garbage(file_, std::ios::binary);
                for (int i = 0; i < 256; ++i) garbage << "no archive here, only garbage\n";
                break;
            }
            case Damage::Truncated:
                // Its second half lost, as by a copy that stopped half way.
                fs::copy_file(file_, aside_);
                fs::resize_file(file_, fs::file_size(file_) / 2);
                break;
            case Damage::Locked:
                // A writer in the middle of a transaction that keeps everyone else out.
                if (sqlite3_open_v2(file_.c_str(), &writer_, SQLITE_OPEN_READWRITE, nullptr) !=
                        SQLITE_OK ||
                    sqlite3_exec(writer_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) !=
                        SQLITE_OK) {
                    throw std::runtime_error("cannot lock " + file_.string() + ": " +
                                             sqlite3_errmsg(writer_));
                }
                break;
        }
    }
    ~DatabaseDamage() {
        if (writer_ != nullptr) {
            sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(writer_);
            return;
        }
        std::error_code ignored;
        fs::remove(file_, ignored);
        fs::rename(aside_, file_, ignored);
    }
    DatabaseDamage(const DatabaseDamage&) = delete;
    DatabaseDamage& operator=(const DatabaseDamage&) = delete;

  private:
    fs::path file_, aside_;
    sqlite3* writer_ = nullptr;
};

// Serves one of the station's providers and counts the requests sent to it; before a
// connection opens, and before each request reaches the station, it calls the hooks,
// which may damage the database. It never fails anything itself: it only notes which
// request the station refused.
class CountingProvider : public Provider {
  public:
    // `databaseClause` names the database in the connection string.
    CountingProvider(std::shared_ptr<Provider> station, std::string databaseClause)
        : station_(std::move(station)), databaseClause_(std::move(databaseClause)) {}

    std::unique_ptr<ProviderSession> Open(const ConnectionClauses& clauses) override {
        const std::string database = clauses.Find(databaseClause_).value_or("");
        if (beforeOpen) beforeOpen(database);
        return std::make_unique<Session>(*this, station_->Open(clauses), database);
    }

    void Restart() {
        requests = 0;
        refusedRequest = 0;
    }

    std::function<void(const std::string& database)> beforeOpen;
    std::function<void(int request, const std::string& database)> beforeRequest;
    int requests = 0;
    int refusedRequest = 0;  // the first request the station refused; 0 when none

  private:
    class Session : public ProviderSession {
      public:
        Session(CountingProvider& owner, std::unique_ptr<ProviderSession> station,
                std::string database)
            : owner_(owner), station_(std::move(station)), database_(std::move(database)) {}

        std::shared_ptr<const ResultSet> Execute(const std::string& commandText) override {
            const int request = ++owner_.requests;
            if (owner_.beforeRequest) owner_.beforeRequest(request, database_);
            try {
                return station_->Execute(commandText);
            } catch (...) {
                if (owner_.refusedRequest == 0) owner_.refusedRequest = request;
                throw;
            }
        }

      private:
        CountingProvider& owner_;
        std::unique_ptr<ProviderSession> station_;
        std::string database_;
    };

    std::shared_ptr<Provider> station_;
    std::string databaseClause_;
};

struct Operation {
    const char* name;
    QPushButton* TForm2::*button;
    int requests;  // that a clean run sends
    bool writesCsv;
    // Reads the next class database on a thread of its own while the window's thread
    // handles the current one: the requests are sent from that thread.
    bool readsAhead;
};

const Operation kView{"View", &TForm2::Button1, 3, false, false};
const Operation kViewAllSlow{"ViewAllSlow", &TForm2::Button3, 3 * kTags, false, false};
const Operation kViewAllFast{"ViewAllFast", &TForm2::Button4, 3 * kTags, false, true};
const Operation kExportToCsv{"ExportToCsv", &TForm2::Button6, 3 * kTags, true, true};

enum class At { First, Middle, Last };

int RequestAt(At at, int requests) {
    switch (at) {
        case At::First:
            return 1;
        case At::Middle:
            return requests / 2 + 1;
        case At::Last:
            return requests;
    }
    return 0;
}

struct ArchiveFault {
    Operation operation;
    Damage damage;
    At at;
};

std::string CaseName(const ArchiveFault& c) {
    static const char* const damages[] = {"Removed", "Garbage", "Truncated", "Locked"};
    static const char* const positions[] = {"First", "Middle", "Last"};
    return std::string(c.operation.name) + "_" + damages[int(c.damage)] + "_At" +
           positions[int(c.at)] + "Request";
}

void PrintTo(const ArchiveFault& c, std::ostream* out) { *out << CaseName(c); }

// The class over both providers of the station, each counted.
class StationFaultTest : public test::ViewerFixture {
  protected:
    void SetUp() override {
        ViewerFixture::SetUp();
        provider_ = std::make_shared<CountingProvider>(
            // Every request reads the file as it is then (no pass keeps a read of it), so
            // that damage done before a request is met by that request.
            std::make_shared<StationArchiveProvider>(StationArchiveProvider::kDefaultMemoryBudget,
                                                     StationArchiveProvider::kDefaultSplitRows,
                                                     std::chrono::milliseconds(0)),
            "Catalog");
        sql_ = std::make_shared<CountingProvider>(std::make_shared<StationSqlProvider>(),
                                                  "Initial Catalog");
        ProviderRegistry::Instance().Register("WinCCOLEDBProvider.1", provider_);
        ProviderRegistry::Instance().Register("SQLOLEDB.1", sql_);
        std::vector<std::vector<double>> times;
        for (std::size_t d = 0; d < kRowsPerDatabase.size(); ++d) {
            const double day = EncodeOleDate({2024, 3, int(d) + 1, 0, 0, 0, 0});
            times.push_back(EvenTimes(day, kRowsPerDatabase[d], 60));
        }
        databases_ = CreateClass(kClass, kTags, times);
        StartProgram();
    }
    void TearDown() override {
        ViewerFixture::TearDown();
        RegisterEmbeddedStation();
    }

    fs::path DatabaseFile(const std::string& name) const {
        return Root() / "WINCC" / (name + ".db");
    }

    // The header and the data lines of the class databases before `database`.
    std::size_t CsvLinesBefore(const std::string& database) const {
        std::size_t lines = 1;
        for (std::size_t d = 0; d < databases_.size() && databases_[d] != database; ++d) {
            lines += kRowsPerDatabase[d];
        }
        return lines;
    }

    static Names ResultTable() { return test::TableRows(*Form2->ClientDataSet1); }
    static std::string CountCaption() { return Form2->GroupBox2->title().toStdString(); }

    std::shared_ptr<CountingProvider> provider_;  // the archive provider
    std::shared_ptr<CountingProvider> sql_;
    std::vector<std::string> databases_;
};

class ArchiveFaultTest : public StationFaultTest,
                         public ::testing::WithParamInterface<ArchiveFault> {};

TEST_P(ArchiveFaultTest, StopsAtTheRefusedRequestAndTheNextRunIsClean) {
    const ArchiveFault& c = GetParam();
    const Operation& operation = c.operation;
    Connect(kClass);
    // The operation starts from the table of a View.
    Click(&TForm2::Button1);
    const Names startTable = ResultTable();
    const std::string startCaption = CountCaption();
    ASSERT_EQ(startCaption, "Records read  9");

    // A clean run, noting the result table as it stood before each request (where the
    // request is sent from the window's thread, which fills the table).
    std::vector<Names> tableBeforeRequest;
    provider_->Restart();
    provider_->beforeRequest = [&](int, const std::string&) {
        if (!operation.readsAhead) tableBeforeRequest.push_back(ResultTable());
    };
    dialog_->answer = Root() / "clean.csv";
    Click(operation.button);
    ASSERT_TRUE(messages_->shown.empty());
    ASSERT_EQ(provider_->requests, operation.requests);
    const Names cleanTable = ResultTable();
    const std::string cleanCaption = CountCaption();
    const std::string cleanCsv = operation.writesCsv ? test::ReadFile(Root() / "clean.csv") : "";

    Click(&TForm2::Button1);
    ASSERT_EQ(ResultTable(), startTable);

    const int k = RequestAt(c.at, operation.requests);
    std::unique_ptr<DatabaseDamage> damage;
    std::string damaged;
    provider_->Restart();
    provider_->beforeRequest = [&](int request, const std::string& database) {
        if (request != k) return;
        damaged = database;
        damage = std::make_unique<DatabaseDamage>(DatabaseFile(database), c.damage);
    };
    const fs::path csv = Root() / "faulty.csv";
    dialog_->answer = csv;
    Click(operation.button);

    ASSERT_TRUE(damage);
    EXPECT_EQ(provider_->refusedRequest, k);
    EXPECT_EQ(provider_->requests, k) << "requests were sent after the refused one";
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_TRUE(messages_->shown[0].error);
    EXPECT_NE(messages_->shown[0].text.find("\"" + damaged + "\""), std::string::npos)
        << messages_->shown[0].text;
    EXPECT_EQ(messages_->shownDuringAnOperation, 0);
    EXPECT_TRUE(test::NoOperationWindowLeft());
    EXPECT_TRUE(test::GridOnResultTable());
    EXPECT_EQ(CountCaption(), startCaption);
    if (operation.writesCsv) {
        EXPECT_EQ(test::ReadFile(csv), test::FirstLines(cleanCsv, CsvLinesBefore(damaged)));
        EXPECT_EQ(ResultTable(), startTable);
    } else if (operation.readsAhead) {
        // Every class database before the damaged one, whole: its rows were handled
        // before the failure of the next one's reading was reported.
        const Names before(cleanTable.begin(),
                           cleanTable.begin() + std::ptrdiff_t(CsvLinesBefore(damaged)));
        EXPECT_EQ(ResultTable(), before);
    } else {
        EXPECT_EQ(ResultTable(), tableBeforeRequest.at(std::size_t(k) - 1));
    }

    // The failure may have left the archive connection open; closing the viewer closes it.
    Form2->close();
    Settle();
    EXPECT_FALSE(Form2->ADOConnection1->Connected());
    EXPECT_EQ(Form2->ADOConnection1->ConnectionString(), "");

    damage.reset();
    provider_->beforeRequest = nullptr;
    provider_->Restart();
    messages_->shown.clear();
    Connect(kClass);
    dialog_->answer = Root() / "again.csv";
    Click(operation.button);
    EXPECT_TRUE(messages_->shown.empty());
    EXPECT_EQ(provider_->requests, operation.requests);
    EXPECT_TRUE(test::GridOnResultTable());
    if (operation.writesCsv) {
        EXPECT_EQ(test::ReadFile(Root() / "again.csv"), cleanCsv);
    } else {
        EXPECT_EQ(ResultTable(), cleanTable);
        EXPECT_EQ(CountCaption(), cleanCaption);
    }
}

std::vector<ArchiveFault> AllArchiveFaults() {
    std::vector<ArchiveFault> faults;
    for (const Operation& operation : {kView, kViewAllSlow, kViewAllFast, kExportToCsv}) {
        for (const Damage damage :
             {Damage::Removed, Damage::Garbage, Damage::Truncated, Damage::Locked}) {
            for (const At at : {At::First, At::Middle, At::Last}) {
                faults.push_back({operation, damage, at});
            }
        }
    }
    return faults;
}

INSTANTIATE_TEST_SUITE_P(Operations, ArchiveFaultTest, ::testing::ValuesIn(AllArchiveFaults()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace verlanto

namespace verlanto {
namespace {

struct TagListFault {
    Operation operation;
    Damage damage;
};

std::string CaseName(const TagListFault& c) {
    static const char* const damages[] = {"Removed", "Garbage", "Truncated", "Locked"};
    return std::string(c.operation.name) + "_" + damages[int(c.damage)];
}

void PrintTo(const TagListFault& c, std::ostream* out) { *out << CaseName(c); }

// The first class database damaged between the catalogue listing its class and the
// tag list being read from it: the operation stops before any archive request, with
// the result table untouched (and the CSV file created, but empty).
class TagListFaultTest : public StationFaultTest,
                         public ::testing::WithParamInterface<TagListFault> {};

TEST_P(TagListFaultTest, StopsBeforeAnyArchiveRequestAndTheNextRunIsClean) {
    const TagListFault& c = GetParam();
    const Operation& operation = c.operation;
    Connect(kClass);
    Click(&TForm2::Button1);
    const Names startTable = ResultTable();
    const std::string startCaption = CountCaption();
    dialog_->answer = Root() / "clean.csv";
    Click(operation.button);
    ASSERT_TRUE(messages_->shown.empty());
    const Names cleanTable = ResultTable();
    const std::string cleanCsv = operation.writesCsv ? test::ReadFile(Root() / "clean.csv") : "";
    Click(&TForm2::Button1);
    ASSERT_EQ(ResultTable(), startTable);

    std::unique_ptr<DatabaseDamage> damage;
    sql_->beforeOpen = [&](const std::string& database) {
        if (database == databases_[0] && !damage) {
            damage = std::make_unique<DatabaseDamage>(DatabaseFile(database), c.damage);
        }
    };
    provider_->Restart();
    const fs::path csv = Root() / "faulty.csv";
    dialog_->answer = csv;
    Click(operation.button);

    ASSERT_TRUE(damage);
    EXPECT_EQ(provider_->requests, 0);
    ASSERT_EQ(messages_->shown.size(), 1u);
    EXPECT_TRUE(messages_->shown[0].error);
    EXPECT_NE(messages_->shown[0].text.find("\"" + databases_[0] + "\""), std::string::npos)
        << messages_->shown[0].text;
    EXPECT_EQ(messages_->shownDuringAnOperation, 0);
    EXPECT_TRUE(test::NoOperationWindowLeft());
    EXPECT_TRUE(test::GridOnResultTable());
    EXPECT_EQ(CountCaption(), startCaption);
    EXPECT_EQ(ResultTable(), startTable);
    if (operation.writesCsv) {
        EXPECT_TRUE(fs::is_regular_file(csv));
        EXPECT_EQ(test::ReadFile(csv), "");
    }

    Form2->close();
    Settle();
    EXPECT_FALSE(Form2->ADOConnection1->Connected());

    damage.reset();
    sql_->beforeOpen = nullptr;
    messages_->shown.clear();
    Connect(kClass);
    dialog_->answer = Root() / "again.csv";
    Click(operation.button);
    EXPECT_TRUE(messages_->shown.empty());
    if (operation.writesCsv) {
        EXPECT_EQ(test::ReadFile(Root() / "again.csv"), cleanCsv);
    } else {
        EXPECT_EQ(ResultTable(), cleanTable);
    }
}

std::vector<TagListFault> AllTagListFaults() {
    std::vector<TagListFault> faults;
    for (const Operation& operation : {kViewAllSlow, kViewAllFast, kExportToCsv}) {
        for (const Damage damage :
             {Damage::Removed, Damage::Garbage, Damage::Truncated, Damage::Locked}) {
            faults.push_back({operation, damage});
        }
    }
    return faults;
}

INSTANTIATE_TEST_SUITE_P(Operations, TagListFaultTest, ::testing::ValuesIn(AllTagListFaults()),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace verlanto

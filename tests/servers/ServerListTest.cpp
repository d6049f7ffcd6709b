// The engine list's drop-down against the station's enumerator, and against
// enumerators that report what a station cannot (other source types, empty names,
// missing columns).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <filesystem>

#include "app/ConnectionStrings.h"
#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "datasource/Enumerator.h"
#include "datasource/Errors.h"
#include "datasource/MemoryResultSet.h"
#include "platform/ui/DropDownComboBox.h"
#include "station/Station.h"
#include "station/StationEnumerator.h"
#include "tests/support/RecordingPresenter.h"
#include "tests/support/StationFixture.h"

namespace verlanto {
namespace {

using Names = std::vector<std::string>;

std::string HostName() {
    // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
    // terminated even if it is cut short.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// Reads the entries from top to bottom, so a comparison with the result checks their order and
// duplicates too.
Names Items(const QComboBox* box) {
    Names items;
    for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
    return items;
}

// An enumerator that answers with a fixed rowset.
class FixedSources : public SourcesRowset {
  public:
    explicit FixedSources(std::shared_ptr<const ResultSet> rows) : rows_(std::move(rows)) {}
    // Hands out the same shared rowset on every call; a test that wants other rows has to register
    // a new source through Answer.
    std::shared_ptr<const ResultSet> GetSourcesRowset() override { return rows_; }

  private:
    std::shared_ptr<const ResultSet> rows_;
};

class ServerListTest : public test::StationFixture {
  protected:
    // The base fixture comes first because Station() is used here. Both edits then start from the
    // default connection strings, which lets a test tell an untouched string from a rewritten one.
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
        RegisterStationEnumerator();
        Station().AddDatabase("master");
        forms_ = std::make_unique<ApplicationForms>();
        Form1->Edit1->setText(QString::fromStdString(kDefaultMainConnectionString));
        Form1->Edit2->setText(QString::fromStdString(kDefaultProviderConnectionString));
    }
    // The forms go before the station they read from. The enumerator is registered again because
    // Answer replaces it and some tests unregister it; the registry is one shared instance, so the
    // change would otherwise reach later tests.
    void TearDown() override {
        forms_.reset();
        RegisterStationEnumerator();
        StationFixture::TearDown();
    }

    // Puts a fixed rowset in place of the station's enumerator under the same name. A second call
    // in one test replaces the first. The columns can be overridden to leave one out.
    void Answer(std::vector<std::vector<Value>> rows,
                std::vector<FieldDef> columns = {{"SOURCES_NAME", FieldType::Text, 128},
                                                 {"SOURCES_TYPE", FieldType::Integer, 0}}) {
        // The registered lambda holds its own reference to this rowset, so the rows outlive this
        // call for as long as the registration stands.
        auto rowset = std::make_shared<MemoryResultSet>(std::move(columns));
        for (auto& row : rows) rowset->AddRow(std::move(row));
        EnumeratorClasses::Instance().Register(
            "SQLOLEDB Enumerator", [rowset] { return std::make_unique<FixedSources>(rowset); });
    }

    std::string Edit1() const { return Form1->Edit1->text().toStdString(); }
    std::string Edit2() const { return Form1->Edit2->text().toStdString(); }

    test::ScopedRecordingPresenter messages_;
    std::unique_ptr<ApplicationForms> forms_;
};

TEST_F(ServerListTest, EveryDropDownListsTheInstancesAnewAndChangesNeitherConnectionString) {
    // A folder below the station's root appears as an instance of that name, so this one is listed
    // beside WINCC until it is removed again.
    std::filesystem::create_directories(Root() / "SCADA2");
    Form1->ComboBox2->setEditText("typed before");
    Form1->EngineLoad();
    EXPECT_EQ(Items(Form1->ComboBox2), (Names{HostName() + "\\SCADA2", HostName() + "\\WINCC"}));
    // Loading also clears the text that was typed before, and no entry is picked on the user's
    // behalf.
    EXPECT_EQ(Form1->ComboBox2->currentText().toStdString(), "");
    EXPECT_EQ(Edit1(), kDefaultMainConnectionString);
    EXPECT_EQ(Edit2(), kDefaultProviderConnectionString);

    std::filesystem::remove_all(Root() / "SCADA2");
    Form1->EngineLoad();
    EXPECT_EQ(Items(Form1->ComboBox2), (Names{HostName() + "\\WINCC"}));
}

TEST_F(ServerListTest, PickingAnEntryRewritesBothStringsOnce) {
    Form1->EngineLoad();
    ASSERT_EQ(Form1->ComboBox2->count(), 1);
    Form1->ComboBox2->setCurrentIndex(0);
    // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so the test has
    // to emit it by hand.
    emit Form1->ComboBox2->activated(0);
    const std::string source = HostName() + "\\WINCC";
    EXPECT_EQ(Edit1(),
              "Provider=SQLOLEDB.1;Integrated Security=SSPI;Auto Translate=True;Packet Size=4096;"
              "Initial Catalog=master;Data Source=" +
                  source + ";");
    EXPECT_EQ(Edit2(), "Provider=WinCCOLEDBProvider.1;Data Source=" + source + ";");
}

// Of the five rows, one has type 2, one an empty name and one a null name; A and B are left, in
// the rowset's order.
TEST_F(ServerListTest, OnlySourcesOfTypeOneWithANameAreListed) {
    Answer({{Value::Text("HOST\\A"), Value::Integer(1)},
            {Value::Text("HOST\\ENUM"), Value::Integer(2)},
            {Value::Text(""), Value::Integer(1)},
            {Value(), Value::Integer(1)},
            {Value::Text("HOST\\B"), Value::Integer(1)}});
    Form1->EngineLoad();
    EXPECT_EQ(Items(Form1->ComboBox2), (Names{"HOST\\A", "HOST\\B"}));

    // When no row passes the filter the list ends up empty instead of keeping A and B from the
    // load before.
    Answer({{Value::Text("HOST\\ENUM"), Value::Integer(2)}});
    Form1->EngineLoad();
    EXPECT_TRUE(Items(Form1->ComboBox2).empty());
    EXPECT_EQ(Form1->ComboBox2->currentText().toStdString(), "");
    EXPECT_EQ(Edit1(), kDefaultMainConnectionString);
}

TEST_F(ServerListTest, AnErrorBeforeTheListIsClearedLeavesItAsItWas) {
    Answer({{Value::Text("HOST\\A"), Value::Integer(1)}});
    Form1->EngineLoad();
    Form1->ComboBox2->setEditText("HOST\\A");

    // This rowset lacks SOURCES_TYPE, so reading it fails; the unregistered enumerator below fails
    // earlier still. UpdateServers is called directly so that the exceptions reach the test
    // instead of a handler.
    Answer({{Value::Text("HOST\\B")}}, {{"SOURCES_NAME", FieldType::Text, 128}});
    EXPECT_THROW(Form1->UpdateServers(), EDatabaseError);
    EnumeratorClasses::Instance().Unregister("SQLOLEDB Enumerator");
    EXPECT_THROW(Form1->UpdateServers(), EOleException);

    EXPECT_EQ(Items(Form1->ComboBox2), (Names{"HOST\\A"}));
    EXPECT_EQ(Form1->ComboBox2->currentText().toStdString(), "HOST\\A");
}

TEST_F(ServerListTest, TheDropDownShowsTheErrorThroughTheDefaultHandler) {
    EnumeratorClasses::Instance().Unregister("SQLOLEDB Enumerator");
    // Opening the popup starts the load. The error must not leave showPopup as an exception; it
    // arrives at the recording presenter as one message that names the enumerator.
    Form1->ComboBox2->showPopup();
    Form1->ComboBox2->hidePopup();
    ASSERT_EQ(messages_->Errors().size(), 1u);
    EXPECT_NE(messages_->Errors()[0].find("SQLOLEDB Enumerator"), std::string::npos);
}

}  // namespace
}  // namespace verlanto

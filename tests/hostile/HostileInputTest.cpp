// Long and hostile input through the window-free operations and a real station: texts
// of a megabyte (a request, connection strings, an engine, a class name) and names with
// quotes, semicolons, "$", backslashes, control characters and non-ASCII letters. None
// may crash, take more than linear time (at a megabyte, quadratic work would outlast
// the test's timeout), run SQL it was not given, or touch a file outside the station.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/ClassNames.h"
#include "app/ConnectionStrings.h"
#include "app/Discovery.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Errors.h"
#include "datasource/Recordset.h"
#include "station/Station.h"
#include "station/StationRequest.h"
#include "tests/hostile/DirectorySnapshot.h"
#include "tests/support/StationFixture.h"
#include "viewer/TagColumns.h"

namespace verlanto {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMegabyte = std::size_t(1) << 20;
// A message box has to stay readable, whatever the text it reports on.
constexpr std::size_t kReadableMessage = 2000;

const std::string kEverything = ",1980-01-01 00:00:00,2100-01-01 00:00:00";

// `unit` repeated to at least `size` bytes.
std::string Repeated(const std::string& unit, std::size_t size = kMegabyte) {
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size) text += unit;
    return text;
}

// The message of the provider error `action` raises; "" when it raises none.
std::string OleErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EOleException& error) {
        return error.what();
    }
    return {};
}

// ValueID and value of every row a request answers.
struct Row {
    std::int64_t valueId;
    double value;
    bool operator==(const Row&) const = default;
};

std::vector<Row> Answer(const std::string& connectionString, const std::string& request) {
    Connection connection;
    connection.SetConnectionString(connectionString);
    Command command(connection);
    command.SetCommandText(request);
    const auto rows = command.Execute();
    std::vector<Row> answer;
    for (; !rows->Eof(); rows->MoveNext()) {
        double value = 0;
        rows->FieldDouble(2, value);
        answer.push_back({rows->Fields(0).AsInteger(), value});
    }
    return answer;
}

// ValueName of every row of a database's tag list, read through the SQL provider.
std::vector<std::string> TagNames(const std::string& connectionString) {
    DataSet tags;
    tags.SetConnectionString(connectionString);
    tags.SetCommandText("SELECT ValueID, ValueName FROM [dbo].[Archive] ORDER BY ValueID ASC");
    tags.Open();
    std::vector<std::string> names;
    for (; !tags.Eof(); tags.Next()) names.push_back(tags.FieldAsString(1));
    return names;
}

TEST(HostileInput, MegabyteTextsThroughTheTextOperations) {
    const std::string megabyte = Repeated("abcdefghij");

    // Many keys without a ";": nothing is removed, the clause is appended.
    const std::string unclosed = Repeated("Data Source=.\\WINCC ");
    EXPECT_EQ(RewriteDataSource(unclosed, megabyte), unclosed + "Data Source=" + megabyte + ";");
    const std::string longValue =
        "Provider=SQLOLEDB.1;Data Source=" + megabyte + ";Initial Catalog=master;";
    EXPECT_EQ(RewriteDataSource(longValue, "E"),
              "Provider=SQLOLEDB.1;Initial Catalog=master;Data Source=E;");
    // The ";" stands at position size + 1; PosFrom answers two past it.
    EXPECT_EQ(PosFrom(";", megabyte + ";", 2), int(megabyte.size()) + 3);

    // Every clause of a megabyte of clauses is replaced; a megabyte of keys without a
    // value and ";" is left as it is; a name of a megabyte is put in literally.
    const std::string clauses = Repeated("Initial Catalog=master;");
    std::string rewritten;
    for (std::size_t i = 0; i < clauses.size() / 23; ++i) rewritten += "Initial Catalog=D$1\\;";
    EXPECT_EQ(CatalogueRewrite(clauses, "D$1\\"), rewritten);
    const std::string keysOnly = Repeated("Initial Catalog=");
    EXPECT_EQ(CatalogueRewrite(keysOnly, "D"), keysOnly);
    EXPECT_EQ(CatalogueRewrite("Initial Catalog=master;", megabyte),
              "Initial Catalog=" + megabyte + ";");
    EXPECT_EQ(ProviderConnectionStringFor(megabyte, megabyte),
              megabyte + "Catalog=" + megabyte + ";");

    const ClassNamePatterns patterns;
    const std::string suffixes = Repeated("_200601010000");
    EXPECT_EQ(patterns.ClassNameOf(suffixes), suffixes.substr(0, suffixes.size() - 26));
    EXPECT_EQ(patterns.ClassNameOf(megabyte + "_200601010000"), megabyte);
    EXPECT_EQ(patterns.ClassNameOf(Repeated("_2006010100001")), Repeated("_2006010100001"));

    const std::string blanks = Repeated(" \t\r\n\f");
    EXPECT_EQ(TagColumnName(blanks + "x" + blanks), blanks + "x");
    const std::string words = Repeated("x ");
    EXPECT_EQ(TagColumnName(words), words.substr(0, words.size() - 1));
    EXPECT_EQ(BuildTagRequest("TAG:R," + megabyte + kEverything, 7), "TAG:R,7" + kEverything);
    EXPECT_EQ(BuildTagRequest(Repeated(","), 7), Repeated(","));
    EXPECT_EQ(BuildTagRequest(megabyte + ",," + megabyte, 7), megabyte + ",7," + megabyte);

    // A refused request of a megabyte is quoted shortened.
    for (const std::string& request :
         {megabyte, "TAG:R," + megabyte + kEverything, "TAG:R,1" + Repeated(",x"),
          "TAG:R,'" + megabyte, "TAG:R," + Repeated("9") + kEverything}) {
        const auto parsed = ParseStationRequest(request);
        EXPECT_FALSE(parsed.request);
        EXPECT_LT(parsed.error.size(), kReadableMessage);
    }
}

class HostileStation : public test::StationFixture {
  protected:
    void SetUp() override {
        StationFixture::SetUp();
        RegisterEmbeddedStation();
    }

    std::string Provider(const std::string& database) const {
        return ProviderConnectionStringFor(kDefaultProviderConnectionString, database);
    }
    std::string Main(const std::string& database) const {
        return CatalogueRewrite(kDefaultMainConnectionString, database);
    }
};

TEST_F(HostileStation, MegabyteConnectionStringsRequestsAndNamesAgainstARealStation) {
    const std::string database =
        CreateClass("AC_Big", 2, {EvenTimes(45000, 3, 60)}, test::DefaultStationValue).front();
    const std::string megabyte = Repeated("abcdefghij");
    const std::vector<Row> tagOne = {{1, 1.0}, {1, 1.001}, {1, 1.002}};

    // Unknown clauses of a megabyte are ignored.
    const std::string padding = "Application Name=" + megabyte + ";";
    std::vector<std::string> list;
    GetClassDatabases(kDefaultMainConnectionString + padding, "AC_Big", list);
    EXPECT_EQ(list, std::vector<std::string>{database});
    EXPECT_EQ(Answer(Provider(database) + padding, "TAG:R,1" + kEverything), tagOne);

    // A class name of a megabyte matches nothing.
    list.clear();
    GetClassDatabases(kDefaultMainConnectionString, "AC_Big" + megabyte, list);
    EXPECT_TRUE(list.empty());

    // An engine, an instance or a database of a megabyte is refused in a readable message.
    const std::vector<std::string> refused = {
        RewriteDataSource(kDefaultMainConnectionString, megabyte),
        RewriteDataSource(kDefaultMainConnectionString, ".\\" + megabyte),
        RewriteDataSource(kDefaultMainConnectionString, megabyte + "\\WINCC"),
        Main(megabyte),
    };
    for (const auto& connectionString : refused) {
        std::vector<std::string> unchanged{"kept"};
        const std::string error =
            OleErrorOf([&] { GetClassDatabases(connectionString, "AC", unchanged); });
        EXPECT_FALSE(error.empty());
        EXPECT_LT(error.size(), kReadableMessage) << error.substr(0, 300);
        EXPECT_EQ(unchanged, std::vector<std::string>{"kept"});
    }
    for (const auto& connectionString :
         {Provider(megabyte), RewriteDataSource(Provider(database), megabyte)}) {
        const std::string error =
            OleErrorOf([&] { Answer(connectionString, "TAG:R,1" + kEverything); });
        EXPECT_FALSE(error.empty());
        EXPECT_LT(error.size(), kReadableMessage) << error.substr(0, 300);
    }

    // A name of a megabyte is a request that finds nothing; a refused request of a
    // megabyte is quoted shortened.
    EXPECT_TRUE(Answer(Provider(database), "TAG:R,'" + megabyte + "'" + kEverything).empty());
    for (const std::string& request :
         {megabyte, "TAG:R," + megabyte + kEverything, "TAG:R," + Repeated("9") + kEverything}) {
        const std::string error = OleErrorOf([&] { Answer(Provider(database), request); });
        EXPECT_NE(error.find("Invalid archive request"), std::string::npos);
        EXPECT_LT(error.size(), kReadableMessage);
    }
}

TEST_F(HostileStation, TagNamesAreDataNeverSql) {
    const std::vector<std::string> names = {
        "x'); DROP TABLE Archive; --",
        "x\"); DROP TABLE ArchiveData; --",
        "Tag_%",
        "Tag_1",
        "semi;colon",
        "dollar $1 ${0} $&",
        "back\\slash\\",
        "control \x01\x1f\x7f end",
        "line\nbreak\r\n",
        "  padded\t",
        "F\xc3\xbcllstand Kessel 3 \xe6\xb8\xa9\xe5\xba\xa6",
        "TAG:R,1,2024-01-01 00:00:00,2024-01-02 00:00:00",
    };
    const std::string database = "AC_Names_200601010000_200601020000";
    {
        auto archive = Station().CreateArchiveDatabase(database);
        for (std::size_t i = 0; i < names.size(); ++i) archive->AddTag(int(i) + 1, names[i]);
        for (int minute = 0; minute < 3; ++minute) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                archive->AddRow(int(i) + 1, 45000 + minute / 1440.0, double(i + 1));
            }
        }
        archive->Finish();
    }
    const auto before = Snapshot(Root());

    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::int64_t id = std::int64_t(i) + 1;
        const std::vector<Row> expected(3, Row{id, double(id)});
        EXPECT_EQ(Answer(Provider(database), "TAG:R," + std::to_string(id) + kEverything),
                  expected);
        const std::string byName = "TAG:R,'" + names[i] + "'" + kEverything;
        if (names[i].find('\'') == std::string::npos) {
            EXPECT_EQ(Answer(Provider(database), byName), expected);
        } else {
            const std::string error = OleErrorOf([&] { Answer(Provider(database), byName); });
            EXPECT_NE(error.find("Invalid archive request"), std::string::npos) << error;
        }
    }
    EXPECT_EQ(TagNames(Main(database)), names);

    EXPECT_EQ(Snapshot(Root()), before);
}

TEST_F(HostileStation, DatabaseNamesWithSeparatorsQuotesAndTemplateCharacters) {
    struct Case {
        const char* what;
        std::string name;
        bool opens;  // through both connection strings
    };
    const Case cases[] = {
        {"quote", "AC_Q'uote\"d_200601010000", true},
        {"template characters", "AC_Dollar$1${0}$&_200601010000", true},
        {"control characters", "AC_Ctl\x01\x1f_200601010000", true},
        {"non-ASCII letters", "AC_F\xc3\xbcllstand_200601010000", true},
        {"URI characters", "AC_Uri?mode=rwc#%20_200601010000", true},
        // The clause ends at the ";": the rest of the name is a clause without "=".
        {"semicolon", "AC_Semi;colon_200601010000", false},
        // Listed, but never a file of the instance.
        {"backslash", "AC_Back\\slash_200601010000", false},
    };
    for (const auto& c : cases) {
        auto archive = Station().CreateArchiveDatabase(c.name);
        archive->AddTag(1, "Tag_1");
        archive->AddRow(1, 45000, 1.5);
        archive->Finish();
    }
    const auto before = Snapshot(Root());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> list;
        GetClassDatabases(kDefaultMainConnectionString, c.name, list);
        EXPECT_EQ(list, std::vector<std::string>{c.name});
        if (c.opens) {
            EXPECT_EQ(Answer(Provider(c.name), "TAG:R,1" + kEverything),
                      (std::vector<Row>{{1, 1.5}}));
            EXPECT_EQ(TagNames(Main(c.name)), std::vector<std::string>{"Tag_1"});
        } else {
            EXPECT_NE(OleErrorOf([&] { Answer(Provider(c.name), "TAG:R,1" + kEverything); }), "");
            EXPECT_NE(OleErrorOf([&] { TagNames(Main(c.name)); }), "");
        }
    }
    EXPECT_EQ(Snapshot(Root()), before);
}

TEST_F(HostileStation, DatabaseNamesNeverReachOutsideTheInstance) {
    // An archive database right outside the instance directory, where "../x" would lead,
    // and a sentinel file next to it.
    {
        ArchiveWriter outside(Root() / "x.db", true);
        outside.AddTag(1, "Tag_1");
        outside.AddRow(1, 45000, 1.5);
        outside.Finish();
    }
    std::ofstream(Root() / "sentinel.txt") << "left alone";
    const std::string inside = CreateClass("AC_Inside", 1, {EvenTimes(45000, 2, 60)}).front();
    const std::vector<std::string> names = {
        "../x",
        "..",
        ".",
        "/etc/passwd",
        "a\\b",
        "..\\x",
        "../WINCC/master",
        "./master",
        "/tmp/verlanto-hostile",
        "x/../../x",
    };
    for (const auto& name : names) Station().AddDatabase(name);
    // The way in works; the ways out below must not.
    EXPECT_EQ(Answer(Provider(inside), "TAG:R,1" + kEverything).size(), 2u);
    const auto before = Snapshot(Root());
    const bool passwdDbExisted = fs::exists("/etc/passwd.db");

    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(OleErrorOf([&] { Answer(Provider(name), "TAG:R,1" + kEverything); }), "");
        EXPECT_NE(OleErrorOf([&] { TagNames(Main(name)); }), "");
    }
    for (const std::string engine : {".\\..", ".\\../WINCC", ".\\.", ".\\/etc", "./WINCC"}) {
        SCOPED_TRACE(engine);
        std::vector<std::string> list;
        EXPECT_NE(OleErrorOf([&] {
                      GetClassDatabases(RewriteDataSource(kDefaultMainConnectionString, engine),
                                        "AC", list);
                  }),
                  "");
        EXPECT_NE(OleErrorOf([&] {
                      Answer(RewriteDataSource(Provider(inside), engine), "TAG:R,1" + kEverything);
                  }),
                  "");
    }

    EXPECT_EQ(Snapshot(Root()), before);
    EXPECT_EQ(fs::exists("/etc/passwd.db"), passwdDbExisted);
    EXPECT_FALSE(fs::exists("/tmp/verlanto-hostile.db"));
}

}  // namespace
}  // namespace verlanto

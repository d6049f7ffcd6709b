#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>

#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Recordset.h"
#include "station/Station.h"
#include "tests/station/StationTesting.h"
#include "tests/support/ProgramLocale.h"

namespace verlanto::test {
namespace {

std::string HostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

std::vector<std::string> Column0(const std::vector<std::vector<Value>>& rows) {
    std::vector<std::string> texts;
    for (const auto& row : rows) texts.push_back(row.at(0).AsText());
    return texts;
}

class StationCatalogue : public StationTest {
  protected:
    // A plant as a server lists it: system databases, a runtime database, two archive
    // classes, one name with trailing blanks as a real catalogue may hold it.
    void SetUp() override {
        StationTest::SetUp();
        for (const char* name : {"master", "tempdb", "model", "msdb"}) Station().AddDatabase(name);
        Station().AddDatabase("CC_PLANT_24_03_11_09_15_22R", true);
        auto archive =
            Station().CreateArchiveDatabase("CC_PLANT_24_03_11_09_15_22_202403110000_202403120000");
        archive->AddTag(7, "Boiler1\\Temperature");
        archive->AddTag(3, "Pump_02.Flow");
        archive->AddRow(3, Ole("2024-03-11 10:00:00"), 1.5);
        archive->Finish();
        archive.reset();
        Station().CreateArchiveDatabase("AC_PLANT_TLG_Fast_202403110000_202403120000")->Finish();
        Station().AddDatabase("Reports   ");
    }
};

TEST_F(StationCatalogue, AnswersTheDiscoveryQueries) {
    const std::vector<std::string> all = {"master",
                                          "tempdb",
                                          "model",
                                          "msdb",
                                          "CC_PLANT_24_03_11_09_15_22R",
                                          "CC_PLANT_24_03_11_09_15_22_202403110000_202403120000",
                                          "AC_PLANT_TLG_Fast_202403110000_202403120000",
                                          "Reports"};
    struct Case {
        const char* sql;
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT RTRIM( name),dbid FROM sysdatabases", all},
        {"SELECT RTRIM( name),dbid FROM sysdatabases ORDER BY name",
         {"AC_PLANT_TLG_Fast_202403110000_202403120000", "CC_PLANT_24_03_11_09_15_22R",
          "CC_PLANT_24_03_11_09_15_22_202403110000_202403120000", "Reports", "master", "model",
          "msdb", "tempdb"}},
        {"SELECT RTRIM( name),dbid FROM sysdatabases WHERE ((name LIKE 'CC%') and (name LIKE "
         "'%R')) "
         "or (name LIKE 'AC%')",
         {"CC_PLANT_24_03_11_09_15_22R", "AC_PLANT_TLG_Fast_202403110000_202403120000"}},
        {"SELECT RTRIM( name),dbid FROM sysdatabases WHERE ((name LIKE 'CC%') and (name LIKE "
         "'%R')) "
         "or (name LIKE 'AC%') ORDER by name",
         {"AC_PLANT_TLG_Fast_202403110000_202403120000", "CC_PLANT_24_03_11_09_15_22R"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        for (const char* catalog :
             {"master", "CC_PLANT_24_03_11_09_15_22_202403110000_202403120000"}) {
            const auto rows = Query(catalog, c.sql);
            EXPECT_EQ(Column0(rows), c.names) << catalog;
        }
    }
    const auto rows = Query("master", "SELECT RTRIM( name),dbid FROM sysdatabases");
    EXPECT_EQ(rows.at(0).at(0).Type(), FieldType::Text);
    EXPECT_EQ(rows.at(0).at(1).Type(), FieldType::Integer);
    EXPECT_EQ(rows.at(7).at(1).AsInteger(), 8);
}

// A server of SQL Server 2005 or later refuses a constant in an ORDER BY list (message
// 408); SQLite would take it and order nothing. Positions and columns still order.
TEST_F(StationCatalogue, RefusesAConstantInOrderByAsTheServerDoes) {
    const std::string select = "SELECT RTRIM( name),dbid FROM sysdatabases ";
    struct Case {
        const char* tail;
        int refusedAt;  // 0: answered
    } cases[] = {
        {"ORDER by 'name'", 1},
        {"ORDER BY dbid, N'name' DESC", 2},
        {"order by (NULL)", 1},
        {"ORDER BY 'a' COLLATE NOCASE", 1},
        {"WHERE name IN (SELECT name FROM sysdatabases ORDER BY 'x' LIMIT 3)", 1},
        {"ORDER BY name", 0},
        {"ORDER BY 1 DESC", 0},
        {"ORDER BY \"name\", [dbid]", 0},
        {"WHERE name <> 'ORDER BY ''x''' ORDER BY name -- 'x'", 0},
        {"ORDER BY name /* , 'x' */", 0},
        {"ORDER BY name LIMIT 2 OFFSET 1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const std::string error = ErrorOf([&] { Query("master", select + c.tail); });
        if (c.refusedAt == 0) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error,
                      "A constant expression was encountered in the ORDER BY list, position " +
                          std::to_string(c.refusedAt) + ".");
        }
    }
}

TEST_F(StationCatalogue, ReadsTheTagListOfTheAttachedDatabase) {
    const std::string tagList =
        "SELECT ValueID, ValueName FROM [dbo].[Archive] ORDER BY ValueID ASC";
    const auto rows = Query("CC_PLANT_24_03_11_09_15_22_202403110000_202403120000", tagList);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].Type(), FieldType::Integer);
    EXPECT_EQ(rows[0][0].AsInteger(), 3);
    EXPECT_EQ(rows[0][1].AsText(), "Pump_02.Flow");
    EXPECT_EQ(rows[1][1].AsText(), "Boiler1\\Temperature");
    // Letter case of the catalogue name does not matter, as on a server.
    EXPECT_EQ(Query("cc_plant_24_03_11_09_15_22_202403110000_202403120000", tagList).size(), 2u);

    EXPECT_NE(ErrorOf([&] { Query("master", tagList); }).find("dbo.Archive"), std::string::npos);
    EXPECT_NE(ErrorOf([&] { Query("CC_PLANT_24_03_11_09_15_22R", tagList); }).find("dbo.Archive"),
              std::string::npos);

    const auto times = Query("CC_PLANT_24_03_11_09_15_22_202403110000_202403120000",
                             "SELECT TimeStamp, RealValue FROM [dbo].[ArchiveData]");
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0][0].Type(), FieldType::DateTime);
    EXPECT_EQ(times[0][0].AsFloat(), Ole("2024-03-11 10:00:00"));
    EXPECT_EQ(times[0][1].Type(), FieldType::Float);
    EXPECT_EQ(times[0][1].AsFloat(), 1.5);
}

// Names and declared types are matched letter by letter in ASCII: under Turkish settings
// the C library makes "i" no capital, and "ArchiveData" would not be the archive's table.
struct CatalogueLocaleCase {
    const char* locale;
    friend void PrintTo(const CatalogueLocaleCase& c, std::ostream* os) { *os << c.locale; }
};

class StationCatalogueUnderLocale : public StationCatalogue,
                                    public ::testing::WithParamInterface<CatalogueLocaleCase> {
  protected:
    ProgramLocale locale_{GetParam().locale};
};

TEST_P(StationCatalogueUnderLocale, TypesTheArchivesColumns) {
    const auto rows = Query("CC_PLANT_24_03_11_09_15_22_202403110000_202403120000",
                            "SELECT ValueID, TimeStamp, RealValue FROM [dbo].[ArchiveData]");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].Type(), FieldType::Integer);
    EXPECT_EQ(rows[0][1].Type(), FieldType::DateTime);
    EXPECT_EQ(rows[0][2].Type(), FieldType::Float);
}

INSTANTIATE_TEST_SUITE_P(Locales, StationCatalogueUnderLocale,
                         ::testing::Values(CatalogueLocaleCase{kLocaleC},
                                           CatalogueLocaleCase{kLocaleGerman},
                                           CatalogueLocaleCase{"tr_TR.UTF-8"}),
                         LocaleCaseName());

TEST_F(StationCatalogue, RefusesDatabasesItCannotServe) {
    std::filesystem::remove(Station().DatabaseFile("AC_PLANT_TLG_Fast_202403110000_202403120000"));
    struct Case {
        const char* name;
        std::string catalog;
        std::string message;
    } cases[] = {
        {"not in the catalogue", "CC_NOWHERE", "\"CC_NOWHERE\" of instance WINCC"},
        {"listed without a file", "AC_PLANT_TLG_Fast_202403110000_202403120000", "does not exist"},
        {"a path upwards", "../WINCC/master", "cannot be a file of the instance"},
        {"a path", "sub/CC_X", "cannot be a file of the instance"},
        {"a Windows path", "..\\master", "cannot be a file of the instance"},
        {"dot", ".", "cannot be a file of the instance"},
        {"dot dot", "..", "cannot be a file of the instance"},
        {"NUL", std::string("CC_X\0y", 6), "cannot be a file of the instance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = ErrorOf([&] { Query(c.catalog, "SELECT 1"); });
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        const std::string archiveError =
            ErrorOf([&] { Request(c.catalog, "TAG:R,1,2024-03-11 00:00:00,2024-03-12 00:00:00"); });
        EXPECT_NE(archiveError.find(c.message), std::string::npos) << archiveError;
    }
    EXPECT_FALSE(std::filesystem::exists(Root() / "master.db"));
}

TEST_F(StationCatalogue, NeverEchoesAPassword) {
    DataSet data;
    data.SetConnectionString(
        "Provider=SQLOLEDB.1;User ID=sa;Password=Geheim-4711;Pwd=Geheim-0815;"
        "Initial Catalog=CC_NOWHERE;Data Source=.\\WINCC;");
    data.SetCommandText("SELECT 1");
    const std::string error = ErrorOf([&] { data.Open(); });
    EXPECT_NE(error.find("CC_NOWHERE"), std::string::npos);
    EXPECT_EQ(error.find("Geheim"), std::string::npos) << error;
}

TEST_F(StationCatalogue, RunsOneStatementThatStaysInTheInstance) {
    const std::string outside = (Root() / "outside.db").string();
    EXPECT_NE(ErrorOf([&] { Query("master", "ATTACH DATABASE '" + outside + "' AS other"); }), "");
    EXPECT_NE(
        ErrorOf([&] { Query("master", "SELECT 1; SELECT 2"); }).find("more than one statement"),
        std::string::npos);
    EXPECT_NE(ErrorOf([&] { Query("master", "DELETE FROM sysdatabases"); }), "");
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_EQ(Query("master", "SELECT count(*) FROM sysdatabases;").at(0).at(0).AsInteger(), 8);
}

TEST_F(StationCatalogue, ResolvesTheInstanceOfADataSource) {
    std::filesystem::create_directory(Root() / "MSSQLSERVER");
    StationWriter(Root(), "MSSQLSERVER").AddDatabase("master");
    struct Case {
        std::string dataSource;
        std::string instance;  // "" when it must fail
        std::string message;
    } cases[] = {
        {".\\WINCC", "WINCC", ""},
        {".\\WinCC", "WINCC", ""},
        {"(LOCAL)\\wincc", "WINCC", ""},
        {"LocalHost\\WINCC", "WINCC", ""},
        {"127.0.0.1\\WINCC", "WINCC", ""},
        {HostName() + "\\WINCC", "WINCC", ""},
        {" .\\WINCC ", "WINCC", ""},
        {".", "MSSQLSERVER", ""},
        {"(local)", "MSSQLSERVER", ""},
        {"plc-server\\WINCC", "", "\"plc-server\\WINCC\" names another computer"},
        {"10.0.0.7", "", "\"10.0.0.7\" names another computer"},
        {".\\SCADA", "", "names instance SCADA, which has no directory"},
        {".\\..", "", "names instance .., which has no directory"},
        {"", "", "names no Data Source"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dataSource);
        if (c.instance.empty()) {
            const std::string error = ErrorOf([&] { ResolveStationInstance(c.dataSource); });
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        } else {
            const auto instance = ResolveStationInstance(c.dataSource);
            EXPECT_EQ(instance.name, c.instance);
            EXPECT_EQ(instance.dir, Root() / c.instance);
        }
    }
}

TEST_F(StationCatalogue, ReportsAnInstanceWhoseNameTwoDirectoriesShare) {
    StationWriter(Root(), "WinCC");
    const std::string error = ErrorOf([&] { Query("master", "SELECT 1"); });
    EXPECT_NE(error.find((Root() / "WINCC").string()), std::string::npos) << error;
    EXPECT_NE(error.find((Root() / "WinCC").string()), std::string::npos) << error;
}

TEST_F(StationCatalogue, ListsOneSourcePerInstanceDirectory) {
    StationWriter(Root(), "PLANT2");
    std::ofstream(Root() / "notes.txt") << "not an instance";
    const std::vector<std::pair<std::string, int>> expected = {{HostName() + "\\PLANT2", 1},
                                                               {HostName() + "\\WINCC", 1}};
    EXPECT_EQ(EnumerateStationSources(), expected);
}

TEST_F(StationCatalogue, SeesACatalogueChangeAtOnce) {
    EXPECT_EQ(Query("master", "SELECT name FROM sysdatabases").size(), 8u);
    EXPECT_NE(
        ErrorOf([&] { Request("CC_LATE", "TAG:R,1,2024-03-11 00:00:00,2024-03-12 00:00:00"); }),
        "");
    Station().CreateArchiveDatabase("CC_LATE")->Finish();
    EXPECT_EQ(Query("master", "SELECT name FROM sysdatabases").size(), 9u);
    EXPECT_TRUE(Request("CC_LATE", "TAG:R,1,2024-03-11 00:00:00,2024-03-12 00:00:00").empty());
}

TEST(StationRootTest, FollowsTheEnvironment) {
    struct Case {
        std::optional<std::string> stations, dataHome, home;
        std::string root;
    } cases[] = {
        {"/srv/stations", "/data", "/home/op", "/srv/stations"},
        {std::nullopt, "/data", "/home/op", "/data/verlanto/stations"},
        {"", "/data", "/home/op", "/data/verlanto/stations"},
        {std::nullopt, std::nullopt, "/home/op", "/home/op/.local/share/verlanto/stations"},
        {std::nullopt, "relative/dir", "/home/op", "/home/op/.local/share/verlanto/stations"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        ScopedEnvironment stations("VERLANTO_STATIONS", c.stations);
        ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(StationRoot(), std::filesystem::path(c.root));
    }
}

}  // namespace
}  // namespace verlanto::test

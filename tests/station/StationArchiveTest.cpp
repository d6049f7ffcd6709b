/*
 * Builds archive databases on a simulated station, sends them tag requests, and checks the answers
 * against a plain SQL range query run on the same file. A provider answers a request either by a
 * range query or from a copy of the database in memory. The first tag asked of a database takes
 * the first way and a second tag causes a load, so the order of requests decides which path a test
 * exercises. ResetArchive brings back a fresh provider with its counters at zero, and Stats tells
 * afterwards which path was taken. Tests that write a database themselves finish and release the
 * writer before the first request.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <limits>
#include <random>

#include "aggregate/Aggregate.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/Recordset.h"
#include "tests/station/StationTesting.h"

namespace verlanto::test {
namespace {

// The text starts with a comma because it is appended straight to the tag field. The blank before
// the second date is part of the request, so the tests that use this range also need a field with
// a leading blank to be accepted.
const std::string kEverything = ",1980-01-01 00:00:00, 2100-01-01 00:00:00";

// TagRequest(2) gives "TAG:R,2,1980-01-01 00:00:00, 2100-01-01 00:00:00". A caller that passes its
// own range must bring the leading comma and both dates.
std::string TagRequest(int tag, const std::string& range = kEverything) {
    return "TAG:R," + std::to_string(tag) + range;
}

// The rows a plain SQL range query gives, the reference for every answer.
std::vector<ArchiveRow> Reference(const std::filesystem::path& file, std::int64_t valueId,
                                  double begin, double end) {
    // This connection is separate from the provider under test, so reading the reference changes
    // none of its counters. It opens read-only, which leaves the file for the next request as it
    // was.
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // BETWEEN includes both ends, so a row exactly at a bound belongs to the answer. Ordering by
    // rowid after TimeStamp puts rows of one time in the order they were inserted, which makes the
    // expected order unambiguous.
    sqlite3_prepare_v2(
        db,
        "SELECT TimeStamp, RealValue, Quality, Flags FROM ArchiveData WHERE ValueID = ? "
        "AND TimeStamp BETWEEN ? AND ? ORDER BY TimeStamp, rowid",
        -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, valueId);
    sqlite3_bind_double(stmt, 2, begin);
    sqlite3_bind_double(stmt, 3, end);
    std::vector<ArchiveRow> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ArchiveRow row;
        row.valueId = valueId;
        row.time = sqlite3_column_double(stmt, 0);
        // sqlite3_column_double turns NULL and a text such as 'n/a' into 0.0. Checking the storage
        // type first leaves the value empty for those, so a missing value can't be mistaken for a
        // measured zero.
        if (sqlite3_column_type(stmt, 1) == SQLITE_FLOAT ||
            sqlite3_column_type(stmt, 1) == SQLITE_INTEGER) {
            row.value = sqlite3_column_double(stmt, 1);
        }
        row.quality = sqlite3_column_int64(stmt, 2);
        row.flags = sqlite3_column_int64(stmt, 3);
        rows.push_back(row);
    }
    // The statement goes before the connection, since sqlite3_close refuses to close a connection
    // that still has an unfinalized statement.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

std::vector<double> Times(const std::vector<ArchiveRow>& rows) {
    std::vector<double> times;
    for (const auto& row : rows) times.push_back(row.time);
    return times;
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class StationArchive : public StationTest {};

TEST_F(StationArchive, AnswersWithFiveTypedColumns) {
    // EvenTimes takes a start, a number of rows and a step in seconds, so this is one database
    // with three rows, five seconds apart, for each of two tags. CreateClass makes one database
    // per list of times and returns their names in the same order.
    const auto names = CreateClass("CC_T", 2, {EvenTimes(Ole("2024-03-11 10:00:00"), 3, 5)});
    Connection connection;
    connection.SetConnectionString(
        "Provider=WinCCOLEDBProvider.1;Data Source=.\\WinCC;Catalog=" + names[0] + ";");
    Command command(connection);
    command.SetCommandText(TagRequest(2));
    auto records = command.Execute();
    EXPECT_EQ(records->RecordCount(), 3);
    const std::pair<const char*, FieldType> columns[] = {{"ValueID", FieldType::Integer},
                                                         {"TimeStamp", FieldType::DateTime},
                                                         {"RealValue", FieldType::Float},
                                                         {"Quality", FieldType::Integer},
                                                         {"Flags", FieldType::Integer}};
    // An ASSERT, because the loop below indexes five fields and would go past the end of a shorter
    // record set.
    ASSERT_EQ(records->FieldCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(records->Field(i).name, columns[i].first);
        EXPECT_EQ(records->Field(i).type, columns[i].second);
    }
    EXPECT_EQ(records->Fields(0).AsInteger(), 2);
    EXPECT_EQ(records->Fields(1).AsText(), "2024-03-11 10:00:00");
    EXPECT_EQ(records->Fields(2).AsFloat(), 2.0);
    const auto block = records->GetRows(1, records->Bookmark(), {"TimeStamp", "RealValue"});
    EXPECT_EQ(block.At(0, 0).AsText(), "2024-03-11 10:00:00");
    // Reading a block leaves the current row where it was, on the first row with bookmark 1.
    EXPECT_EQ(records->Bookmark(), 1);
}

// Each case runs against a fresh provider (a range query) and against one that has the
// database in memory; both must give what a plain SQL range query gives.
TEST_F(StationArchive, AnswersTheRangeAskedForInBothWays) {
    auto archive = Station().CreateArchiveDatabase("CC_R_1");
    archive->AddTag(1, "Boiler1\\Temperature");
    archive->AddTag(2, "Pump_02.Flow  ");
    archive->AddTag(3, "Tank3/Level");
    archive->AddTag(4, "Tank3/Level");
    // A logger's rows, tags interleaved; tag 2 gets a late row and two rows of one time.
    const char* times[] = {"2024-03-11 10:00:00.000", "2024-03-11 10:00:00.250",
                           "2024-03-11 10:00:05.000", "2024-03-11 13:05:00.000",
                           "2024-03-11 23:59:59.999"};
    for (int i = 0; i < 5; ++i) {
        // Tag 1 gets the values 10 to 14 with Flags 0 to 4. Tag 2 gets 20, 21, null, 23 and 24, so
        // the null belongs to the row at 10:00:05.
        archive->AddRow(1, Ole(times[i]), 10.0 + i, 192, i);
        archive->AddRow(2, Ole(times[i]), i == 2 ? std::nullopt : std::optional<double>(20.0 + i));
    }
    archive->AddRow(2, Ole(times[1]), 99.0, 7);  // out of order, ties with an earlier row
    archive->AddRow(3, Ole(times[0]), 1e300);
    archive->AddRow(4, Ole(times[0]), -1);
    archive->AddRow(5, Ole(times[0]), 0);  // never asked for: keeps the database in memory
    char tie[64];
    // Seventeen significant digits bring a double back bit for bit. With fewer, the inserted time
    // could differ slightly from times[3], and the row would no longer tie with tag 1's row of
    // value 13.
    std::snprintf(tie, sizeof tie, "%.17g", Ole(times[3]));
    archive->Execute(std::string("INSERT INTO ArchiveData VALUES (1, ") + tie + ", 'n/a', 0, 0)");
    archive->Finish();
    archive.reset();
    const auto file = Station().DatabaseFile("CC_R_1");

    // The range is stated twice: in the request, as the provider parses it, and in begin and end
    // for the reference query. The row count is a third, independent check, so two answers that
    // are wrong in the same way, such as both empty, still fail. For "both bounds equal rows" the
    // four are 10:00:00.250, 10:00:05 and the two rows tied at 13:05:00.
    struct Case {
        const char* name;
        std::string request;
        std::int64_t valueId;
        const char *begin, *end;
        std::size_t rows;
    } cases[] = {
        {"everything", TagRequest(1), 1, "1980-01-01 00:00:00.000", "2100-01-01 00:00:00.000", 6},
        {"both bounds equal rows", TagRequest(1, ",2024-03-11 10:00:00.250,2024-03-11 13:05:00"), 1,
         "2024-03-11 10:00:00.250", "2024-03-11 13:05:00.000", 4},
        {"a millisecond past a row",
         TagRequest(1, ",2024-03-11 10:00:00.251,2024-03-11 13:04:59.999"), 1,
         "2024-03-11 10:00:00.251", "2024-03-11 13:04:59.999", 1},
        {"one instant", TagRequest(1, ",2024-03-11 23:59:59.999,2024-03-11 23:59:59.999"), 1,
         "2024-03-11 23:59:59.999", "2024-03-11 23:59:59.999", 1},
        {"end before begin", TagRequest(1, ",2024-03-12 00:00:00,2024-03-11 00:00:00"), 1,
         "2024-03-12 00:00:00.000", "2024-03-11 00:00:00.000", 0},
        {"ties in insertion order, nulls", TagRequest(2), 2, "1980-01-01 00:00:00.000",
         "2100-01-01 00:00:00.000", 6},
        {"by name, trailing blanks of the list ignored", "TAG:R,'Pump_02.Flow'" + kEverything, 2,
         "1980-01-01 00:00:00.000", "2100-01-01 00:00:00.000", 6},
        {"by exact name", "TAG:R,'Boiler1\\Temperature'" + kEverything, 1,
         "1980-01-01 00:00:00.000", "2100-01-01 00:00:00.000", 6},
        {"unknown ValueID", TagRequest(42), 42, "1980-01-01 00:00:00.000",
         "2100-01-01 00:00:00.000", 0},
    };
    for (int warm = 0; warm < 2; ++warm) {
        ResetArchive();
        // Tag 3 is answered by a range query and tag 4, the second tag asked for, loads the
        // database. The cases ask for neither of them, so each case then meets a database that is
        // already in memory.
        if (warm) {
            Request("CC_R_1", TagRequest(3));
            Request("CC_R_1", TagRequest(4));
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (warm ? " (in memory)" : " (range query)"));
            // Without a reset before each case, the first case asking for another tag would load
            // the database and the later ones would no longer test the range query.
            if (!warm) ResetArchive();
            const auto rows = Request("CC_R_1", c.request);
            EXPECT_EQ(rows.size(), c.rows);
            EXPECT_EQ(rows, Reference(file, c.valueId, Ole(c.begin), Ole(c.end)));
        }
        // The cold pass ends with 0 loads and the warm pass with exactly 1. The second number also
        // shows that the copy stayed in memory through all the cases instead of being read again.
        EXPECT_EQ(Archive().Stats().loads, warm);
    }

    // The provider of the warm pass is still in place, so these answers come from memory. They are
    // checked against literal values, which catches a mistake that the reference query might
    // share.
    const auto tag2 = Request("CC_R_1", TagRequest(2));
    const std::vector<double> expected = {Ole(times[0]), Ole(times[1]), Ole(times[1]),
                                          Ole(times[2]), Ole(times[3]), Ole(times[4])};
    EXPECT_EQ(Times(tag2), expected);
    EXPECT_EQ(tag2[1].value, 21.0);
    // The late row ties with the row of value 21 and was inserted after it, so it comes second
    // although its rowid is higher than those of tag 2's later times.
    EXPECT_EQ(tag2[2].value, 99.0);
    EXPECT_EQ(tag2[2].quality, 7);
    EXPECT_FALSE(tag2[3].value);
    const auto tag1 = Request("CC_R_1", TagRequest(1));
    EXPECT_FALSE(tag1[4].value);  // a text where a number belongs reads as null
    // Tag 1 reads 10, 11, 12, 13, null, 14: the text row ties with 13 and follows it, which moves
    // the row with Flags 4 to index 5.
    EXPECT_EQ(tag1[3].value, 13.0);
    EXPECT_EQ(tag1[0].quality, 192);
    EXPECT_EQ(tag1[5].flags, 4);

    // Tags 3 and 4 carry the same name, so a request by that name has no single answer and must
    // fail. A name that no tag carries is different: it gives an empty answer and no error.
    EXPECT_NE(ErrorOf([&] {
                  Request("CC_R_1", "TAG:R,'Tank3/Level'" + kEverything);
              }).find("names 2 tags"),
              std::string::npos);
    EXPECT_TRUE(Request("CC_R_1", "TAG:R,'Tank9'" + kEverything).empty());
}

TEST_F(StationArchive, ReadsBackWrittenTimesToTheMillisecond) {
    // A time is stored as a double counting days, and most milliseconds have no exact form in it.
    // Text made by cutting off the remainder could turn 13:05:00 into 13:04:59.999, which is why
    // such neighbours stand side by side here. The times are written out of order and expected
    // back sorted, with the fraction left out where it is zero.
    const char* texts[] = {"2024-03-11 13:05:00", "2024-03-11 13:05:00.001",
                           "2024-03-11 13:04:59.999", "1999-12-31 23:59:59.999",
                           "2000-01-01 00:00:00"};
    auto archive = Station().CreateArchiveDatabase("CC_MS");
    for (const char* text : texts) archive->AddRow(1, Ole(text), 1.0);
    archive->Finish();
    archive.reset();
    Connection connection;
    connection.SetConnectionString(
        "Provider=WinCCOLEDBProvider.1;Data Source=.\\WinCC;Catalog=CC_MS;");
    Command command(connection);
    command.SetCommandText(TagRequest(1));
    auto records = command.Execute();
    std::vector<std::string> read;
    for (; !records->Eof(); records->MoveNext()) read.push_back(records->Fields(1).AsText());
    const std::vector<std::string> expected = {"1999-12-31 23:59:59.999", "2000-01-01 00:00:00",
                                               "2024-03-11 13:04:59.999", "2024-03-11 13:05:00",
                                               "2024-03-11 13:05:00.001"};
    EXPECT_EQ(read, expected);
}

TEST_F(StationArchive, SpansEndAtTheStationsCurrentTime) {
    // Fixes the station's clock for this scope, so the spans below have a known end.
    ScopedEnvironment now("VERLANTO_STATION_NOW", "2024-03-11 12:00:00");
    // One row a minute from 10:00 to 12:00, and one in the station's future.
    auto times = EvenTimes(Ole("2024-03-11 10:00:00"), 121, 60);
    times.push_back(Ole("2024-03-11 12:00:30"));
    const auto names = CreateClass("CC_NOW", 1, {times});
    // A date part of zeros marks a span counted back from the station's current time instead of a
    // calendar date. Thirty minutes and zero minutes give 11:30:00 to 12:00:00, both included,
    // which is 31 rows at one a minute. The row at 12:00:30 lies after the end and stays out.
    const auto rows = Request(names[0], "TAG:R,1,0000-00-00 00:30:00.000,0000-00-00 00:00:00.000");
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows.front().time, Ole("2024-03-11 11:30:00"));
    EXPECT_EQ(rows.back().time, Ole("2024-03-11 12:00:00"));

    // The unreadable clock must be named in the error of a request that needs it. A request with
    // calendar dates doesn't depend on the clock, so the one below still returns all 122 rows: 121
    // by the minute and the one at 12:00:30.
    ScopedEnvironment wrong("VERLANTO_STATION_NOW", "noon");
    EXPECT_NE(ErrorOf([&] {
                  Request(names[0], "TAG:R,1,0000-00-00 00:30:00.000,0000-00-00 00:00:00.000");
              }).find("VERLANTO_STATION_NOW"),
              std::string::npos);
    EXPECT_EQ(Request(names[0], TagRequest(1)).size(), 122u);
}

TEST_F(StationArchive, RefusesARequestWithItsReason) {
    const auto names = CreateClass("CC_BAD", 1, {EvenTimes(Ole("2024-03-11 10:00:00"), 2, 5)});
    // The begin time has dots where colons belong. Fields are counted from 1 with "TAG:R" as the
    // first, so the begin is field 3. The message must also quote the whole request.
    const std::string error =
        ErrorOf([&] { Request(names[0], "TAG:R,1,2024-03-11 10.00.00,2024-03-12 00:00:00"); });
    EXPECT_NE(error.find("field 3 (begin)"), std::string::npos) << error;
    EXPECT_NE(error.find("\"TAG:R,1,2024-03-11 10.00.00,2024-03-12 00:00:00\""), std::string::npos)
        << error;
}

TEST_F(StationArchive, ReportsADamagedTimeStampOfTheTagAskedFor) {
    auto archive = Station().CreateArchiveDatabase("CC_DAMAGED");
    for (int i = 0; i < 3; ++i) {
        archive->AddRow(1, Ole("2024-03-11 10:00:00") + i / 86400.0, i);
        archive->AddRow(2, Ole("2024-03-11 10:00:00") + i / 86400.0, i);
    }
    // This TimeStamp is a text and fits no range, yet a request for tag 2 has to report it even
    // when the range asked for covers only sound rows. Tag 1 in the same database must stay
    // readable.
    archive->Execute("INSERT INTO ArchiveData VALUES (2, 'yesterday', 1.0, 0, 0)");
    archive->Finish();
    archive.reset();
    for (int warm = 0; warm < 2; ++warm) {
        SCOPED_TRACE(warm ? "in memory" : "range query");
        ResetArchive();
        // Tag 1 goes first with a single instant, then tag 3, which has no rows, triggers the load
        // as the second tag. Tag 1 is asked for in full later, so a partial first answer must not
        // limit what memory gives.
        if (warm) {
            Request("CC_DAMAGED", TagRequest(1, ",2024-03-11 10:00:00,2024-03-11 10:00:00"));
            Request("CC_DAMAGED", TagRequest(3));
        }
        const std::string error = ErrorOf([&] {
            Request("CC_DAMAGED", TagRequest(2, ",2024-03-11 10:00:00,2024-03-11 10:00:01"));
        });
        EXPECT_NE(error.find("\"CC_DAMAGED\""), std::string::npos) << error;
        EXPECT_NE(error.find("ValueID 2"), std::string::npos) << error;
        EXPECT_EQ(Request("CC_DAMAGED", TagRequest(1)).size(), 3u);
        // In the cold pass tag 2 fails and tag 1 follows, still without a load: the failed request
        // doesn't make tag 1 count as a second tag.
        EXPECT_EQ(Archive().Stats().loads, warm);
    }
}

// Files a reader meets on a real machine; every failure names the database, and the
// next request to a sound database is answered.
TEST_F(StationArchive, ReportsFilesItCannotReadAndGoesOn) {
    // Four databases, so that each kind of failure gets a file of its own. Each holds 2000 rows
    // for each of three tags.
    std::vector<std::vector<double>> segments;
    for (int d = 0; d < 4; ++d)
        segments.push_back(EvenTimes(Ole("2024-03-11 10:00:00") + d, 2000, 5));
    const auto names = CreateClass("CC_F", 3, segments);
    const auto& times = segments[0];
    Station().AddDatabase("CC_F_RUNTIME", true);
    const auto truncated = Station().DatabaseFile(names[1]);
    // Half of the file is left, so its header still says SQLite and opening it succeeds. The
    // damage shows only when a missing page is needed, unlike the garbage file, which fails on its
    // header.
    std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) / 2);
    // The fixed seed gives the same garbage in every run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::string garbage(100000, '\0');
    for (char& c : garbage) c = char(random());
    // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
    // before any request reads them.
    std::ofstream(Station().DatabaseFile(names[0]), std::ios::binary) << garbage;
    std::filesystem::remove(Station().DatabaseFile(names[2]));

    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(Station().DatabaseFile(names[3]).c_str(), &writer), SQLITE_OK);
    // The open exclusive transaction keeps the database locked until the ROLLBACK below. The
    // inserted row is undone there, so it doesn't show up in the counts that follow.
    ASSERT_EQ(
        sqlite3_exec(writer, "BEGIN EXCLUSIVE; INSERT INTO ArchiveData VALUES (1, 1.0, 1, 0, 0);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);

    struct Case {
        std::string database;
        std::string reason;
    } cases[] = {
        {names[0], "not a SQLite database"},  {names[1], "damaged or truncated"},
        {names[2], "does not exist"},         {names[3], "locked by a writer"},
        {"CC_F_RUNTIME", "holds no archive"},
    };
    // The second pass repeats the same requests on the same provider. A failure must not leave
    // state behind that changes the reason given the next time.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.database);
            // The first request is a range query, the second one (another tag) reads the file
            // whole.
            for (int tag : {1, 2}) {
                const std::string error = ErrorOf([&] { Request(c.database, TagRequest(tag)); });
                EXPECT_NE(error.find("\"" + c.database + "\" of instance WINCC"), std::string::npos)
                    << error;
                EXPECT_NE(error.find(c.reason), std::string::npos) << error;
            }
        }
    }
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    // Once the lock is gone, the same provider that reported it must answer. Two different tags
    // are asked for, so that both the range query and the load are tried after the failures.
    EXPECT_EQ(Request(names[3], TagRequest(2)).size(), times.size());
    EXPECT_EQ(Request(names[3], TagRequest(3)).size(), times.size());
}

TEST_F(StationArchive, LeavesTheStationAsItWas) {
    const auto names = CreateClass("CC_RO", 3,
                                   {EvenTimes(Ole("2024-03-11 10:00:00"), 100, 5),
                                    EvenTimes(Ole("2024-03-12 10:00:00"), 100, 5)});
    // A database a logger left in write-ahead-log mode, its log checkpointed away.
    {
        sqlite3* db = nullptr;
        sqlite3_open(Station().DatabaseFile(names[1]).c_str(), &db);
        // Closing the last connection writes the log back and removes it, but the file stays
        // marked as write-ahead-log mode. An ordinary reader of such a file creates "-wal" and
        // "-shm" files beside it, which the snapshot comparison would show.
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    Station().AddDatabase("CC_RO_RUNTIME", true);
    ASSERT_FALSE(std::filesystem::exists(Station().DatabaseFile(names[1]).string() + "-wal"));
    // Taken after all the setup, so any difference found at the end comes from the requests in
    // between.
    const auto before = Snapshot(Root());
    for (const auto& name : names) {
        for (int tag = 1; tag <= 3; ++tag) EXPECT_EQ(Request(name, TagRequest(tag)).size(), 100u);
    }
    EXPECT_EQ(Request(names[1], "TAG:R,'Tag_2'" + kEverything).size(), 100u);
    Query(names[1], "SELECT ValueID, ValueName FROM [dbo].[Archive] ORDER BY ValueID ASC");
    Query("master", "SELECT RTRIM( name),dbid FROM sysdatabases ORDER BY name");
    EXPECT_NE(ErrorOf([&] { Request("CC_RO_RUNTIME", TagRequest(1)); }), "");
    // Shows that databases were also loaded. Otherwise an unchanged station would prove something
    // about range queries only.
    EXPECT_GE(Archive().Stats().loads, 2);
    EXPECT_EQ(Snapshot(Root()), before);
}

TEST_F(StationArchive, ReadsAChangedFileAgain) {
    const auto names = CreateClass("CC_CHG", 2, {EvenTimes(Ole("2024-03-11 10:00:00"), 10, 5)});
    EXPECT_EQ(Request(names[0], TagRequest(1)).size(), 10u);
    EXPECT_EQ(Request(names[0], TagRequest(2)).size(), 10u);
    // Tag 1 was a range query and tag 2 the load. The database has only these two tags, so the
    // pass over it is complete at this point.
    EXPECT_EQ(Archive().Stats().loads, 1);
    {
        // The writer lives in its own block and is gone before the next request. It adds a row to
        // a known tag and also brings in tag 3, so both the rows and the list of tags have
        // changed.
        auto writer = Station().ExtendArchiveDatabase(names[0]);
        writer->AddRow(1, Ole("2024-03-11 11:00:00"), 5.0);
        writer->AddRow(3, Ole("2024-03-11 11:00:00"), 6.0);
    }
    EXPECT_EQ(Request(names[0], TagRequest(1)).size(), 11u);
    EXPECT_EQ(Request(names[0], TagRequest(3)).size(), 1u);
    EXPECT_EQ(Archive().Stats().loads, 2);
    // The last tag of the pass: the next view reads the file as it is then.
    EXPECT_EQ(Request(names[0], TagRequest(2)).size(), 10u);
    {
        // Replaced as a copying tool replaces it: written aside, renamed over the old one.
        const auto file = Station().DatabaseFile(names[0]);
        // The copy is changed under its own name and then renamed over the original, so the path
        // stays the same while the file behind it is a different one. The temporary writer is
        // destroyed at the end of its statement, before the rename.
        std::filesystem::copy_file(file, Station().DatabaseFile("copy"));
        ArchiveWriter(Station().DatabaseFile("copy"), false)
            .Execute("DELETE FROM ArchiveData WHERE ValueID = 2");
        std::filesystem::rename(Station().DatabaseFile("copy"), file);
    }
    EXPECT_TRUE(Request(names[0], TagRequest(2)).empty());
    EXPECT_EQ(Request(names[0], TagRequest(3)).size(), 1u);
}

// A large database is read in two parts at once, on two connections; every tag must
// come out as reading it whole gives it, whatever lies on which side of the split.
class StationArchiveParts : public StationTest {
  protected:
    // ResetArchive takes this as its second argument. The largest possible value keeps loads
    // whole, with splitLoads at 0, while the value 2 makes the small databases of these tests load
    // in two parts, with splitLoads at 1.
    static constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t kAlwaysSplit = 2;

    // Every tag of the database asked for (the first by a range query, then the database is
    // read); each answer, or the error it gave, as text.
    std::vector<std::string> Answers(const std::string& database,
                                     const std::vector<std::int64_t>& tags) {
        std::vector<std::string> answers;
        for (const std::int64_t tag : tags) {
            std::string text;
            const std::string error = ErrorOf([&] {
                for (const auto& row : Request(database, TagRequest(int(tag)))) {
                    // std::to_string keeps six decimals. In a time counted in days that is about
                    // 0.09 seconds, enough to tell apart rows one second from each other.
                    // ReferenceText must write exactly the same format, since the two texts are
                    // compared as a whole.
                    text += std::to_string(row.time) + " " +
                            (row.value ? std::to_string(*row.value) : "null") + " " +
                            std::to_string(row.quality) + " " + std::to_string(row.flags) + "\n";
                    EXPECT_EQ(row.valueId, tag);
                }
            });
            // When a request fails, text collected up to then is dropped and only the error is
            // kept, so a partial answer can't pass for a complete one.
            answers.push_back(error.empty() ? text : "error: " + error);
        }
        return answers;
    }

    std::string ReferenceText(const std::string& database, std::int64_t tag) {
        std::string text;
        for (const auto& row : Reference(Station().DatabaseFile(database), tag,
                                         Ole("1980-01-01 00:00:00"), Ole("2100-01-01 00:00:00"))) {
            text += std::to_string(row.time) + " " +
                    (row.value ? std::to_string(*row.value) : "null") + " " +
                    std::to_string(row.quality) + " " + std::to_string(row.flags) + "\n";
        }
        return text;
    }
};

TEST_F(StationArchiveParts, EveryTagReadsAsFromTheWholeDatabase) {
    const double start = Ole("2024-03-11 00:00:00");
    const double second = 1.0 / 86400;
    // A logger's rows: 5 tags written at each of 40 steps; the parts split between steps.
    const auto logger = [&](ArchiveWriter& db, int steps) {
        // Row numbers follow from the loops: tag t at step s gets rowid 5 * s + t, so 40 steps
        // fill rowids 1 to 200. The cases that update or delete by rowid depend on this. A value
        // is null where tag + step is a multiple of 7, such as tag 2 at step 5.
        for (int step = 0; step < steps; ++step) {
            for (int tag = 1; tag <= 5; ++tag) {
                db.AddRow(
                    tag, start + step * second,
                    (tag + step) % 7 ? std::optional<double>(tag * 100 + step) : std::nullopt);
            }
        }
    };
    // The order of tags matters: the first is answered by a range query and the second makes the
    // load. A damaged value of 0 means that no tag is expected to fail, as the tags used are
    // positive.
    struct Case {
        const char* name;
        std::function<void(ArchiveWriter&)> write;
        std::vector<std::int64_t> tags;
        std::int64_t damaged = 0;  // the tag whose requests fail
    } cases[] = {
        {"a logger's rows", [&](ArchiveWriter& db) { logger(db, 40); }, {1, 2, 3, 4, 5}},
        {"a tag in the first part only, one in the later part only",
         [&](ArchiveWriter& db) {
             logger(db, 40);
             for (int step = 0; step < 20; ++step) db.AddRow(6, start + step * second, step);
             // Tag 5 keeps steps 0 to 23 and its other 16 rows become tag 7, from rowid 125 on.
             // The next statement gives tag 4's first 20 rows, up to rowid 99, to tag 8. This
             // leaves tags whose rows lie only near one end of the table.
             db.Execute("UPDATE ArchiveData SET ValueID = 7 WHERE ValueID = 5 AND rowid > 120");
             db.Execute("UPDATE ArchiveData SET ValueID = 8 WHERE ValueID = 4 AND rowid <= 100");
         },
         {1, 4, 5, 6, 7, 8}},
        {"rows of the later part before and at the times of the first's",
         [&](ArchiveWriter& db) {
             // Tag 6: the first part holds its later times, the later part its earlier
             // ones (each part in order) and a tie with the first part's first row.
             for (int k = 20; k < 40; ++k) db.AddRow(6, start + k * second, k);
             // The logger's 200 rows take rowids 21 to 220, between the two runs of tag 6. A split
             // anywhere inside them leaves tag 6 with rows in both parts, and its later times in
             // the first.
             logger(db, 40);
             for (int k = 0; k <= 20; ++k) db.AddRow(6, start + k * second, 100 + k, 1);
             // Tag 2: the later part out of order within itself.
             for (int k = 0; k < 30; ++k) db.AddRow(2, start + (k % 3) * second, 1000 + k, 7, k);
         },
         {1, 2, 3, 6}},
        {"Quality and Flags that differ between the parts",
         [&](ArchiveWriter& db) {
             // Four rows a step make 160 rows, and step 20 starts at rowid 81, so the change falls
             // right at the middle. Tag 1 goes from one constant Quality to another, tag 2 from
             // constant to varying, and tag 3 from a number too large for 32 bits to zero. Tag 4
             // keeps its Quality and alternates its Flags throughout.
             for (int step = 0; step < 40; ++step) {
                 for (int tag = 1; tag <= 4; ++tag) {
                     const bool later = step >= 20;
                     const std::int64_t quality = tag == 1   ? (later ? 192 : 0)
                                                  : tag == 2 ? (later ? step : 0)
                                                  : tag == 3 ? (later ? 0 : 5000000000LL)
                                                             : 0;
                     db.AddRow(tag, start + step * second, step, quality, tag == 4 ? step % 2 : 0);
                 }
             }
         },
         {1, 2, 3, 4}},
        {"ValueIDs beyond a table's reach",
         [&](ArchiveWriter& db) {
             // The largest ValueID still fits the int that TagRequest takes, whose limit is
             // 2147483647. With numbers this far apart, ValueIDs can't serve directly as positions
             // in a small array.
             for (int step = 0; step < 40; ++step) {
                 for (const std::int64_t tag :
                      {std::int64_t(2000000000), std::int64_t(1) << 20, std::int64_t(70000)})
                     db.AddRow(tag, start + step * second, step);
             }
         },
         {2000000000, 1 << 20, 70000}},
        {"rowids with gaps",
         [&](ArchiveWriter& db) {
             // The middle rowid, 100, is among those deleted. A split point worked out from the
             // lowest and highest rowid may therefore name no row, and the two parts hold
             // different numbers of rows.
             logger(db, 40);
             db.Execute("DELETE FROM ArchiveData WHERE rowid BETWEEN 90 AND 130 OR rowid % 11 = 0");
         },
         {1, 2, 3, 4, 5}},
        {"a damaged TimeStamp in the later part",
         [&](ArchiveWriter& db) {
             // Rowid 190 is tag 5 at step 37, since 5 * 37 + 5 = 190. Only requests for tag 5 may
             // fail; the other tags of the same load must read as usual.
             logger(db, 40);
             db.Execute("UPDATE ArchiveData SET TimeStamp = 'noon' WHERE rowid = 190");
         },
         {1, 2, 3, 4, 5},
         5},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new database name for each case keeps anything remembered about an earlier file out of
        // the next one.
        const std::string name = "CC_PARTS_" + std::to_string(n++);
        {
            auto db = Station().CreateArchiveDatabase(name);
            c.write(*db);
            db->Finish();
        }
        std::vector<std::string> expected;
        for (const std::int64_t tag : c.tags) expected.push_back(ReferenceText(name, tag));
        for (const std::size_t splitRows : {kWhole, kAlwaysSplit}) {
            SCOPED_TRACE(splitRows == kWhole ? "whole" : "in two parts");
            // Each way of reading starts with a fresh provider, so the load counters checked below
            // belong to this round alone.
            ResetArchive(StationArchiveProvider::kDefaultMemoryBudget, splitRows);
            const auto answers = Answers(name, c.tags);
            ASSERT_EQ(answers.size(), expected.size());
            for (std::size_t t = 0; t < answers.size(); ++t) {
                SCOPED_TRACE("ValueID " + std::to_string(c.tags[t]));
                if (c.tags[t] == c.damaged) {
                    EXPECT_NE(answers[t].find("is not a date"), std::string::npos) << answers[t];
                } else {
                    EXPECT_EQ(answers[t], expected[t]);
                }
            }
            // The second tag loads the database and the later tags are served from that copy. The
            // damaged tag fails its own request without making the load fail or run again.
            EXPECT_EQ(Archive().Stats().loads, 1);
            EXPECT_EQ(Archive().Stats().splitLoads, splitRows == kWhole ? 0 : 1);
        }
    }
}

// The tags of a logger's database mostly hold the same times; each tag must still read
// exactly its own, where they differ from the others' only inside, by a row, or at an end.
TEST_F(StationArchiveParts, TagsWithTheSameTimesReadExactlyTheirOwn) {
    const double start = Ole("2024-03-11 00:00:00");
    const double second = 1.0 / 86400;
    // The smallest difference the tests give to a time stamp: a tag whose stamp is off by this
    // much must not be given the times of its neighbours.
    const double millisecond = second / 1000;
    struct Case {
        const char* name;
        std::function<void(ArchiveWriter&)> write;
        std::vector<std::int64_t> tags;
        std::int64_t damaged = 0;  // the tag whose requests fail
        // Tags that share their times with another: they come with the times in
        // milliseconds beside them.
        std::vector<std::int64_t> sharing = {};
    } cases[] = {
        {"a logger's rows and tags that differ from them",
         [&](ArchiveWriter& db) {
             // Tags 1, 2, 4 and 8 hold identical times. The others each leave the pattern
             // differently: tag 3 in the middle, tag 6 at the start, tag 5 by a 41st row at the
             // end, and tag 7 by a text in place of a time. Comparing only row counts or only end
             // points would miss some of them.
             for (int step = 0; step < 40; ++step) {
                 for (int tag = 1; tag <= 8; ++tag) {
                     // Tag 3 one stamp inside later, tag 6 its first stamp later.
                     const bool shifted = (tag == 3 && step == 17) || (tag == 6 && step == 0);
                     db.AddRow(tag, start + step * second + (shifted ? millisecond : 0),
                               tag * 100 + step);
                 }
             }
             db.AddRow(5, start + 40 * second, 1);  // one row more
             db.Execute(
                 "UPDATE ArchiveData SET TimeStamp = 'noon' WHERE rowid = (SELECT rowid FROM "
                 "ArchiveData WHERE ValueID = 7 LIMIT 1 OFFSET 25)");
         },
         {1, 2, 3, 4, 5, 6, 7, 8},
         7,
         {1, 2, 4, 8}},
        {"tags across the two parts",
         [&](ArchiveWriter& db) {
             // Tag 5 gets its later times here and its earlier ones almost at the end of the
             // table, so only both parts put together give it the same 40 times as tag 1. Tags 6
             // and 7 hold just the first 20 of these times, one near each end of the table.
             for (int k = 20; k < 40; ++k) db.AddRow(5, start + k * second, k);
             for (int k = 0; k < 20; ++k) db.AddRow(6, start + k * second, k);
             for (int step = 0; step < 40; ++step) {
                 for (int tag = 1; tag <= 3; ++tag) db.AddRow(tag, start + step * second, step);
             }
             for (int k = 0; k < 40; ++k) db.AddRow(4, start + k * second, k);
             for (int k = 0; k < 20; ++k) db.AddRow(5, start + k * second, k);
             for (int k = 0; k < 20; ++k) db.AddRow(7, start + k * second, -k);
         },
         {1, 2, 3, 4, 5, 6, 7},
         0,
         {1, 2, 3}},
        {"one tag only",
         [&](ArchiveWriter& db) {
             for (int k = 0; k < 40; ++k) db.AddRow(1, start + k * second, k);
         },
         {1}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "CC_SAME_" + std::to_string(n++);
        {
            auto db = Station().CreateArchiveDatabase(name);
            c.write(*db);
            db->Finish();
        }
        for (const std::size_t splitRows : {kWhole, kAlwaysSplit}) {
            SCOPED_TRACE(splitRows == kWhole ? "whole" : "in two parts");
            ResetArchive(StationArchiveProvider::kDefaultMemoryBudget, splitRows);
            // A tag the database lacks first, so that every listed one is read from memory.
            EXPECT_TRUE(Request(name, TagRequest(99)).empty());
            for (const std::int64_t tag : c.tags) {
                SCOPED_TRACE("ValueID " + std::to_string(tag));
                if (tag == c.damaged) {
                    const std::string error = ErrorOf([&] { Request(name, TagRequest(int(tag))); });
                    EXPECT_NE(error.find("is not a date"), std::string::npos) << error;
                } else {
                    EXPECT_EQ(Request(name, TagRequest(int(tag))),
                              Reference(Station().DatabaseFile(name), tag,
                                        Ole("1980-01-01 00:00:00"), Ole("2100-01-01 00:00:00")));
                    // Goes below Request to the raw columns of the answer, where column 1 is
                    // TimeStamp. The range begins at second 5 and not at the first row, so
                    // milliseconds taken from the start of the shared column would not match the
                    // times beside them.
                    const auto answer =
                        Archive()
                            .Open(ConnectionClauses("Data Source=.\\WinCC;Catalog=" + name + ";"))
                            ->Execute(
                                TagRequest(int(tag), ",2024-03-11 00:00:05,2100-01-01 00:00:00"));
                    const double* times = answer->DoubleCells(1);
                    const double* stamps = answer->MillisecondCells(1);
                    if (std::find(c.sharing.begin(), c.sharing.end(), tag) != c.sharing.end()) {
                        EXPECT_NE(stamps, nullptr);
                    }
                    // A tag that isn't listed as sharing may come with or without milliseconds, so
                    // the loop is skipped when there are none. Where they exist they must agree
                    // with the times row by row, and the ASSERT stops at the first that doesn't.
                    for (std::int64_t k = 0; stamps && k < answer->RowCount(); ++k) {
                        ASSERT_EQ(stamps[k], MillisecondsOf(times[k])) << "row " << k;
                    }
                }
            }
            EXPECT_EQ(Archive().Stats().loads, 1);
            EXPECT_EQ(Archive().Stats().splitLoads, splitRows == kWhole ? 0 : 1);
        }
    }
}

// A page of ArchiveData that cannot be read, in either part: the request that reads the
// database fails with the reason, and the next reads work once the file is sound again.
TEST_F(StationArchiveParts, AFailureInEitherPartIsReportedAndTheNextReadWorks) {
    // One row a second for 3000 seconds covers 00:00:00 to 00:49:59 for each of four tags. The
    // ranges in the cases below are chosen inside that stretch.
    const auto names = CreateClass("CC_TORN", 4, {EvenTimes(Ole("2024-03-11 00:00:00"), 3000, 1)});
    const auto file = Station().DatabaseFile(names[0]);
    const auto sound = Root() / "sound.db";
    std::filesystem::copy_file(file, sound);
    // The table's leaf pages in key order: the first holds the earliest rows, the last the
    // latest ones.
    std::vector<std::int64_t> leaves;
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        // dbstat is a virtual table that SQLite offers only when built with it. The ASSERT ends
        // the test here if the library lacks it, instead of going on without any page numbers.
        ASSERT_EQ(sqlite3_prepare_v2(db,
                                     "SELECT pageno FROM dbstat WHERE name = 'ArchiveData' AND "
                                     "pagetype = 'leaf' ORDER BY path",
                                     -1, &stmt, nullptr),
                  SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW) leaves.push_back(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    // Enough pages that the first or the last one holds only a small share of the 50 minutes, well
    // away from the ten-minute stretch its case reads.
    ASSERT_GT(leaves.size(), 10u);
    struct Case {
        const char* name;
        std::int64_t page;
        const char* untouched;  // a stretch of time the damaged page holds no row of
    } cases[] = {
        {"the first part", leaves.front(), ",2024-03-11 00:30:00,2024-03-11 00:40:00"},
        {"the later part", leaves.back(), ",2024-03-11 00:00:00,2024-03-11 00:10:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetArchive(StationArchiveProvider::kDefaultMemoryBudget, kAlwaysSplit);
        {
            // An impossible page type where the page's header begins.
            std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
            // SQLite counts pages from 1, so page 3 starts at byte 2 * 4096 = 8192. The factor
            // must equal the database's page size, or the byte lands in the middle of some other
            // page. The block closes the stream, which puts the byte on disk before the next
            // request.
            bytes.seekp((c.page - 1) * 4096);
            bytes.put(char(0x55));
        }
        // A range query reads only the pages it needs, so ten minutes away from the damage come
        // back complete: 600 seconds with both ends included make 601 rows. Tag 2 then causes the
        // load, which reads the damaged page as well.
        EXPECT_EQ(Request(names[0], TagRequest(1, c.untouched)).size(), 601u);
        const std::string error = ErrorOf([&] { Request(names[0], TagRequest(2)); });
        EXPECT_NE(error.find("\"" + names[0] + "\" of instance WINCC"), std::string::npos) << error;
        EXPECT_NE(error.find("damaged or truncated"), std::string::npos) << error;
        // A load that fails isn't counted, so the split load counted further down is the one made
        // after the file was restored.
        EXPECT_EQ(Archive().Stats().loads, 0);

        // Puts the sound copy back under the same name without resetting the provider, which must
        // notice that the file is readable again. This also gives the next case an undamaged file
        // to start from.
        std::filesystem::copy_file(sound, file, std::filesystem::copy_options::overwrite_existing);
        for (int tag = 1; tag <= 4; ++tag)
            EXPECT_EQ(Request(names[0], TagRequest(tag)).size(), 3000u);
        EXPECT_EQ(Archive().Stats().splitLoads, 1);
    }
}

// The parts read one state of the file, also while a logger adds rows; a change is read
// at the next load.
TEST_F(StationArchiveParts, BothPartsReadOneStateOfAFileALoggerWrites) {
    // In DELETE mode committed rows are in the database file itself. In WAL mode they may still be
    // in the log beside it while the logger's connection is open, so a reader has to take the log
    // into account.
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        const auto names = CreateClass(std::string("CC_LIVE_") + mode, 3,
                                       {EvenTimes(Ole("2024-03-11 00:00:00"), 100, 1)});
        ResetArchive(StationArchiveProvider::kDefaultMemoryBudget, kAlwaysSplit);
        sqlite3* logger = nullptr;
        ASSERT_EQ(sqlite3_open(Station().DatabaseFile(names[0]).c_str(), &logger), SQLITE_OK);
        sqlite3_exec(logger, (std::string("PRAGMA journal_mode=") + mode).c_str(), nullptr, nullptr,
                     nullptr);
        const auto append = [&](int from, int count) {
            // The whole batch is one transaction, so a reader sees either none of its rows or all
            // of them. The ASSERT below leaves only this lambda, not the test.
            std::string sql = "BEGIN;";
            for (int k = from; k < from + count; ++k) {
                for (int tag = 1; tag <= 3; ++tag) {
                    sql += "INSERT INTO ArchiveData VALUES (" + std::to_string(tag) + ", " +
                           std::to_string(Ole("2024-03-11 00:00:00") + k / 86400.0) + ", " +
                           std::to_string(k) + ", 0, 0);";
                }
            }
            ASSERT_EQ(sqlite3_exec(logger, (sql + "COMMIT;").c_str(), nullptr, nullptr, nullptr),
                      SQLITE_OK);
        };
        // Continues at second 100, where the rows from CreateClass end, and brings each tag to 150
        // rows.
        append(100, 50);
        // One pass over the tags (the first answered by a range query, then the database
        // read in two parts); the logger commits once it is over.
        EXPECT_EQ(Answers(names[0], {1, 2, 3}),
                  (std::vector{ReferenceText(names[0], 1), ReferenceText(names[0], 2),
                               ReferenceText(names[0], 3)}));
        EXPECT_EQ(Archive().Stats().splitLoads, 1);
        // Ten more rows for each tag make 160. The logger's connection stays open, and all three
        // tags must show the new rows, not a mixture of old and new answers.
        append(150, 10);
        for (int tag = 1; tag <= 3; ++tag)
            EXPECT_EQ(Request(names[0], TagRequest(tag)).size(), 160u);
        // The second pass needs a load of its own. A count still at 1 would mean that the copy
        // from before the commit was used again.
        EXPECT_EQ(Archive().Stats().splitLoads, 2);
        sqlite3_close(logger);
    }
}

// The ways the program walks a class: "View" (one tag, every database), "View All
// (Fast)" and the CSV export (database by database), "View All (Slow)" (tag by tag).
class StationArchivePasses : public StationTest {
  protected:
    static constexpr int kTags = 12;
    void SetUp() override {
        // The base class sets up the station first, since CreateClass writes its databases there.
        StationTest::SetUp();
        std::vector<std::vector<double>> times;
        for (int d = 0; d < 4; ++d)
            times.push_back(EvenTimes(Ole("2024-03-11 00:00:00") + d, 500, 10));
        names_ = CreateClass("CC_PASS", kTags, times);
    }
    // Makes exactly one request, so the counters in the tests below can be worked out from the
    // number of calls. The reference query uses its own connection and isn't counted.
    void Check(const std::string& database, int tag) {
        const auto rows = Request(database, TagRequest(tag));
        EXPECT_EQ(rows, Reference(Station().DatabaseFile(database), tag, Ole("1980-01-01 00:00:00"),
                                  Ole("2100-01-01 00:00:00")));
        // Guards against the provider and the reference agreeing on an empty or shortened answer.
        EXPECT_EQ(rows.size(), 500u);
    }
    std::vector<std::string> names_;
};

TEST_F(StationArchivePasses, OneTagOfEveryDatabaseIsRangeQueries) {
    // The same tag in four databases is the first tag for each of them, so four requests make four
    // range queries and nothing is loaded.
    for (const auto& name : names_) Check(name, 5);
    EXPECT_EQ(Archive().Stats().rangeQueries, 4);
    EXPECT_EQ(Archive().Stats().loads, 0);
}

TEST_F(StationArchivePasses, DatabaseByDatabaseHoldsOneDatabase) {
    std::size_t oneDatabase = 0;
    for (const auto& name : names_) {
        for (int tag = 1; tag <= kTags; ++tag) {
            Check(name, tag);
            // Measured at tag 11, while one tag is still to come. The request for tag 12 completes
            // the pass and the database is dropped, so measuring after it would give 0.
            if (tag == kTags - 1)
                oneDatabase = std::max(oneDatabase, Archive().Stats().loadedBytes);
        }
        EXPECT_EQ(Archive().Stats().loadedBytes, 0u);
    }
    const auto& stats = Archive().Stats();
    EXPECT_EQ(stats.loads, 4);
    EXPECT_EQ(stats.drops, 4);
    // The values and one time column, which the tags share.
    EXPECT_GT(oneDatabase, 500u * (kTags + 1) * 8);
    // Twelve columns of values and one shared column of times take at least 500 * 13 * 8 = 52000
    // bytes. If each tag kept its own times, it would be 500 * 12 * 16 = 96000, so staying below
    // that proves the times are shared.
    EXPECT_LT(oneDatabase, 500u * kTags * 16);
    // The highest use equals that of a single database, so one was dropped before the next was
    // held.
    EXPECT_EQ(stats.peakLoadedBytes, oneDatabase);
}

TEST_F(StationArchivePasses, TagByTagReadsEachDatabaseOnce) {
    // Tag 1 makes one range query for each database and tag 2 loads each of them. The remaining
    // ten rounds are answered from the four copies held side by side, until tag 12 lets them go.
    for (int tag = 1; tag <= kTags; ++tag) {
        for (const auto& name : names_) Check(name, tag);
    }
    const auto& stats = Archive().Stats();
    EXPECT_EQ(stats.loads, 4);
    EXPECT_EQ(stats.rangeQueries, 4);
    EXPECT_EQ(stats.loadedBytes, 0u);
}

TEST_F(StationArchivePasses, TagByTagWithinASmallBudgetNeverThrashes) {
    // Room for one database held and the next one read (their tags share their times,
    // while reading a database takes 16 bytes a row).
    ResetArchive(180000);
    // A database held takes a little over 52000 bytes and reading one takes 6000 * 16 = 96000. One
    // held and one being read come to about 148000, which fits, while two held would bring it to
    // about 200000. The second round checks that the evictions of the first leave nothing behind.
    for (int round = 0; round < 2; ++round) {
        for (int tag = 1; tag <= kTags; ++tag) {
            for (const auto& name : names_) Check(name, tag);
        }
    }
    const auto& stats = Archive().Stats();
    EXPECT_LE(stats.peakLoadedBytes, 180000u);
    EXPECT_GT(stats.evictions, 0);
    // There are 2 * 12 * 4 = 96 requests. Evicting the database that is needed next would lead to
    // a load for nearly every one of them, so a limit of 16 shows that range queries take over
    // when memory is short.
    EXPECT_LE(stats.loads, 16);
    EXPECT_EQ(stats.loadedBytes, 0u);
}

TEST_F(StationArchivePasses, ADatabaseLargerThanTheBudgetIsNeverKept) {
    // Varying Quality and Flags make this one larger in memory than the estimate counts on.
    auto archive = Station().CreateArchiveDatabase("CC_VARY");
    // Four tags of 1000 rows, ten seconds apart since 86400 / 8640 is 10. At 16 bytes a row the
    // estimate is 64000, above the first budget of 50000 and below the second of 70000.
    for (int row = 0; row < 1000; ++row) {
        for (int tag = 1; tag <= 4; ++tag)
            archive->AddRow(tag, Ole("2024-03-11 00:00:00") + row / 8640.0, row, row % 7, row % 3);
    }
    archive->Finish();
    archive.reset();
    struct Case {
        const char* name;
        std::size_t budget;
        std::int64_t loads;
    } cases[] = {{"the estimate exceeds the budget", 50000, 0}, {"the database does", 70000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetArchive(c.budget);
        for (int tag = 1; tag <= 4; ++tag) {
            const auto rows = Request("CC_VARY", TagRequest(tag));
            ASSERT_EQ(rows.size(), 1000u);
            // The last row has Quality 999 % 7 = 5, a literal check that the varying column is
            // read from the right row.
            EXPECT_EQ(rows[999].quality, 999 % 7);
            EXPECT_EQ(rows, Reference(Station().DatabaseFile("CC_VARY"), tag,
                                      Ole("1980-01-01 00:00:00"), Ole("2100-01-01 00:00:00")));
        }
        // With 50000 the estimate already rules out a load. With 70000 the database is read once,
        // turns out too large and is not kept. It isn't tried again for the remaining tags, so the
        // count stays at 1 and all four answers come from range queries.
        EXPECT_EQ(Archive().Stats().loads, c.loads);
        EXPECT_EQ(Archive().Stats().peakLoadedBytes, 0u);
        EXPECT_EQ(Archive().Stats().rangeQueries, 4);
    }
}

}  // namespace
}  // namespace verlanto::test

// The access layer's own behaviour: provider choice, cursor moves, block reads,
// conversions. A small in-memory provider stands in for a station here because
// these rules must hold for any provider; the station tests exercise the real one.
#include <gtest/gtest.h>

#include <cmath>

#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Enumerator.h"
#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "datasource/Provider.h"
#include "datasource/Recordset.h"

namespace verlanto {
namespace {

// Checks the access layer by sending requests through a provider that lives in memory. The fixture
// registers an EchoProvider under "Echo.1" in the shared registry; a connection naming that ProgID
// opens a session, and its Execute answers with a TableResult of three rows, which the tests read
// back through Recordset or DataSet. The registries outlive a test, so a registration or fallback
// has to be taken out again before the test ends. The value and date tests need no fixture and
// call the conversions directly.
class TableResult : public ResultSet {
  public:
    TableResult(std::vector<FieldDef> columns, std::vector<std::vector<Value>> rows)
        : columns_(std::move(columns)), rows_(std::move(rows)) {}
    int ColumnCount() const override { return static_cast<int>(columns_.size()); }
    const FieldDef& Column(int c) const override { return columns_[c]; }
    std::int64_t RowCount() const override { return static_cast<std::int64_t>(rows_.size()); }
    Value Get(std::int64_t r, int c) const override { return rows_[r][c]; }

  private:
    std::vector<FieldDef> columns_;
    std::vector<std::vector<Value>> rows_;
};

// The command text decides the outcome: "fail" throws, "none" returns no result set, and other
// text, such as the "rows" used below, gives the same three rows. Open keeps the Catalog clause so
// that a test can see which one reached the provider.
struct EchoProvider : Provider {
    std::string lastCatalog;
    std::unique_ptr<ProviderSession> Open(const ConnectionClauses& clauses) override {
        struct Session : ProviderSession {
            std::shared_ptr<const ResultSet> Execute(const std::string& text) override {
                if (text == "fail") throw EOleException("request rejected");
                if (text == "none") return nullptr;
                // The second row's Value is null, and the DataSet test depends on it to see how a
                // null reads.
                return std::make_shared<TableResult>(
                    std::vector<FieldDef>{{"Id", FieldType::Integer, 0},
                                          {"Name", FieldType::Text, 20},
                                          {"Value", FieldType::Float, 0}},
                    std::vector<std::vector<Value>>{
                        {Value::Integer(1), Value::Text("a"), Value::Float(1.5)},
                        {Value::Integer(2), Value::Text("b"), Value()},
                        {Value::Integer(3), Value::Text("c"), Value::Float(-2)}});
            }
        };
        lastCatalog = clauses.Find("Catalog").value_or("");
        return std::make_unique<Session>();
    }
};

// provider_ is built with the fixture object, before SetUp registers it, so a test can compare
// against the very instance the registry holds.
class AccessLayerTest : public ::testing::Test {
  protected:
    void SetUp() override { ProviderRegistry::Instance().Register("Echo.1", provider_); }
    void TearDown() override { ProviderRegistry::Instance().Unregister("Echo.1"); }
    std::shared_ptr<EchoProvider> provider_ = std::make_shared<EchoProvider>();
};

TEST(ConnectionClausesTest, KeysIgnoreCaseAndBlanksAndTheLastOccurrenceWins) {
    // Keys and values lose the blanks around them, and CATALOG = B replaces the earlier Catalog=A.
    // "junk" has no equals sign and "=x" has no key; neither disturbs the clauses beside it.
    const ConnectionClauses clauses(
        " provider = Echo.1 ;Data Source=.\\WinCC;Catalog=A;CATALOG = B;junk;=x");
    EXPECT_EQ(clauses.Find("Provider"), "Echo.1");
    EXPECT_EQ(clauses.Find("data source"), ".\\WinCC");
    EXPECT_EQ(clauses.Find("Catalog"), "B");
    EXPECT_EQ(clauses.Find("Password"), std::nullopt);
}

TEST_F(AccessLayerTest, ExecuteOpensAClosedConnectionAndPicksTheProviderByProgId) {
    Connection connection;
    connection.SetConnectionString("Provider=echo.1;Catalog=X;Catalog=Y;");
    Command command(connection);
    command.SetCommandText("rows");
    auto records = command.Execute();
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(provider_->lastCatalog, "Y");
    EXPECT_EQ(records->RecordCount(), 3);
    // Execute has opened the connection by now, and an open connection refuses a new connection
    // string. The second Close below shows that closing twice does no harm.
    EXPECT_THROW(connection.SetConnectionString("x"), EDatabaseError);
    connection.Close();
    connection.Close();
    EXPECT_FALSE(connection.Connected());
}

TEST_F(AccessLayerTest, ProviderErrorsNameWhatFailed) {
    struct Case {
        const char* connectionString;
        const char* command;
        const char* expected;
    };
    // The first two cases fail while Execute opens the connection, since no provider can be
    // chosen. The last two get a session: in one the session throws, in the other it returns null
    // and the access layer has to turn that into an error.
    const Case cases[] = {
        {"Provider=Nobody.9;", "rows", "Nobody.9"},
        {"Data Source=x;", "rows", "no provider"},
        {"Provider=Echo.1;", "fail", "request rejected"},
        {"Provider=Echo.1;", "none", "no recordset"},
    };
    for (const auto& c : cases) {
        Connection connection;
        connection.SetConnectionString(c.connectionString);
        Command command(connection);
        command.SetCommandText(c.command);
        try {
            command.Execute();
            ADD_FAILURE() << c.connectionString << " " << c.command;
        } catch (const EOleException& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST_F(AccessLayerTest, OneRowBlockReadsGiveColumnRowCellsInListOrderAndMoveOn) {
    Connection connection;
    connection.SetConnectionString("Provider=Echo.1;");
    Command command(connection);
    command.SetCommandText("rows");
    auto records = command.Execute();
    std::vector<std::string> names;
    while (!records->Eof()) {
        // GetRows moves the cursor past the row it reads, and that alone ends this loop. The
        // block's columns follow the name list, not the provider's order, so At(0, 0) is Name and
        // At(1, 0) is Id: the first pass gives "a" and 1, joined as "a1".
        const RowBlock block = records->GetRows(1, records->Bookmark(), {"Name", "Id"});
        ASSERT_EQ(block.Columns(), 2);
        ASSERT_EQ(block.Rows(), 1);
        names.push_back(block.At(0, 0).AsText() + std::to_string(block.At(1, 0).AsInteger()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a1", "b2", "c3"}));
    EXPECT_THROW(records->GetRows(1, records->Bookmark(), {"Id"}), EOleException);
    // The cursor stands at the end, where a read throws anyway. Going back to the first row makes
    // the unknown field name the reason for the next error.
    records->MoveFirst();
    EXPECT_THROW(records->GetRows(1, 0, {"Missing"}), EOleException);
}

TEST_F(AccessLayerTest, DataSetOpensItsOwnConnectionAndReadsByIndexOrName) {
    DataSet data;
    data.SetConnectionString("Provider=Echo.1;");
    data.SetCommandText("rows");
    EXPECT_THROW(data.FieldCount(), EDatabaseError);
    data.Open();
    ASSERT_EQ(data.FieldCount(), 3);
    EXPECT_EQ(data.Field(1).name, "Name");
    EXPECT_EQ(data.Field(1).size, 20);
    const int value = data.FieldByName("value");
    EXPECT_EQ(data.FieldAsFloat(value), 1.5);
    data.Next();
    EXPECT_TRUE(data.FieldIsNull(value));
    // A null reads as 0.0 or as empty text through the data set, while Value itself throws when a
    // null is asked for a number, as the value test shows. FieldIsNull is what tells a null from a
    // real zero.
    EXPECT_EQ(data.FieldAsFloat(value), 0.0);
    EXPECT_EQ(data.FieldAsString(value), "");
    // The first Next reaches the third row, the second one the end. A further Next from there
    // throws.
    data.Next();
    data.Next();
    EXPECT_TRUE(data.Eof());
    EXPECT_THROW(data.Next(), EOleException);
    EXPECT_THROW(data.FieldByName("nope"), EDatabaseError);
}

// On Windows the system serves every ProgID the program registers nothing under: ADO for
// providers, COM for enumerators. What the program registers comes first.
TEST_F(AccessLayerTest, TheFallbacksServeOnlyWhatNothingIsRegisteredUnder) {
    auto fallback = std::make_shared<EchoProvider>();
    ProviderRegistry::Instance().SetFallback(fallback);
    EXPECT_EQ(ProviderRegistry::Instance().Find(" echo.1 "), provider_);
    EXPECT_EQ(ProviderRegistry::Instance().Find("SQLOLEDB.1"), fallback);
    ProviderRegistry::Instance().SetFallback(nullptr);
    EXPECT_THROW(ProviderRegistry::Instance().Find("SQLOLEDB.1"), EOleException);

    struct Sources : SourcesRowset {
        std::string progId;
        std::shared_ptr<const ResultSet> GetSourcesRowset() override { return nullptr; }
    };
    auto& classes = EnumeratorClasses::Instance();
    classes.Register("Own Enumerator", [] {
        auto own = std::make_unique<Sources>();
        own->progId = "registered";
        return own;
    });
    classes.SetFallback([](const std::string& progId) {
        auto system = std::make_unique<Sources>();
        system->progId = progId;
        return system;
    });
    const auto name = [&](const std::string& progId) {
        const auto object = classes.Create(progId);
        // The cast holds because both factories in this test make Sources. The name is returned as
        // a copy, since the object dies when the lambda ends.
        return static_cast<const Sources&>(*object).progId;
    };
    EXPECT_EQ(name("own enumerator"), "registered");
    EXPECT_EQ(name("SQLOLEDB Enumerator"), "SQLOLEDB Enumerator");
    // An empty function removes the fallback. With the registration gone as well, Create has
    // nothing to turn to and must name the ProgID, in quotes, in its error.
    classes.SetFallback({});
    classes.Unregister("Own Enumerator");
    try {
        classes.Create("SQLOLEDB Enumerator");
        ADD_FAILURE();
    } catch (const EOleException& e) {
        EXPECT_NE(std::string(e.what()).find("\"SQLOLEDB Enumerator\""), std::string::npos);
    }
}

// Text is read with the blanks around it dropped, and a float is written with few enough digits
// that 0.1 + 0.2, stored as slightly more than 0.3, comes out as "0.3". Null becomes empty text
// but no number; empty text, "abc" and NaN throw rather than turn into zero.
TEST(ValueTest, ConversionsFollowTheVariantRules) {
    EXPECT_EQ(Value::Text(" 12 ").AsInteger(), 12);
    EXPECT_EQ(Value::Text("1.25").AsFloat(), 1.25);
    EXPECT_EQ(Value::Float(2.5).AsText(), "2.5");
    EXPECT_EQ(Value::Float(0.1 + 0.2).AsText(), "0.3");
    EXPECT_EQ(Value::DateTime(EncodeOleDate({2004, 10, 12, 13, 5, 0, 0})).AsText(),
              "2004-10-12 13:05:00");
    EXPECT_EQ(Value().AsText(), "");
    EXPECT_THROW(Value().AsFloat(), EVariantError);
    EXPECT_THROW(Value::Text("abc").AsFloat(), EVariantError);
    EXPECT_THROW(Value::Text("").AsInteger(), EVariantError);
    EXPECT_THROW(Value::Float(NAN).AsInteger(), EVariantError);
}

TEST(OleDateTest, EncodesByTheStationFormulaAndDecodesToTheNearestMillisecond) {
    struct Case {
        DateTimeParts parts;
        double expected;
    };
    // Day 0 is 1899-12-30. 13:05 is 47,100 seconds, so 47,100,000 of 86,400,000 milliseconds are
    // added to day 38272. Before day 0 the number keeps counting evenly: noon on 29 December is
    // -0.5, where OLE Automation's own rule would write -1.5.
    const Case cases[] = {
        {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {{2004, 10, 12, 13, 5, 0, 0}, 38272.0 + (13 * 3600 + 5 * 60) * 1000 / 86400000.0},
        {{1899, 12, 29, 12, 0, 0, 0}, -0.5},
        {{2024, 2, 29, 23, 59, 59, 999}, 45351.0 + 86399999 / 86400000.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(EncodeOleDate(c.parts), c.expected);
        EXPECT_EQ(DecodeOleDate(EncodeOleDate(c.parts)), c.parts);
    }
    // A stored number a hair below 13:05:00 still reads as 13:05:00.
    const double justBelow = std::nextafter(EncodeOleDate({2004, 10, 12, 13, 5, 0, 0}), 0.0);
    // Cutting off instead of rounding would give 13:04:59.999.
    EXPECT_EQ(DecodeOleDate(justBelow), (DateTimeParts{2004, 10, 12, 13, 5, 0, 0}));
}

// Stored numbers whose product with 86,400,000 rounds, in double precision, onto a half
// millisecond they lie a hair beside: the nearest millisecond is that of the number.
TEST(OleDateTest, RoundsTheStoredNumberItselfToTheNearestMillisecond) {
    const auto ms = [](int year, int month, int day, long long ofDay) {
        return DaysFromCivil(year, month, day) * 86400000LL + ofDay;
    };
    struct Case {
        const char* name;
        double stored;
        long long expected;
    };
    // Hexadecimal literals fix the exact bits. The pairs ending in ce and cf are adjacent doubles
    // on the two sides of a half millisecond. 1/2048 of a day is exactly 42187.5 ms, which goes
    // away from zero to 42188, and its negative to -42188.
    const Case cases[] = {
        {"below a half, product on it", 0x1.624ffffcf7153p+15, ms(2024, 2, 29, 86397999)},
        {"above a half, product on it", 0x1.624fffffffce5p+15, ms(2024, 3, 1, 0)},
        {"below a half, far ahead", 0x1.a4492ffffffcep+19, ms(4256, 8, 20, 43199999)},
        {"above a half, far ahead", 0x1.a4492ffffffcfp+19, ms(4256, 8, 20, 43200000)},
        {"negative, above a half", -0x1.a4492ffffffcep+19, -74368411199999LL},
        {"negative, below a half", -0x1.a4492ffffffcfp+19, -74368411200000LL},
        {"an exact half, away from zero", 1.0 / 2048, 42188},
        {"a negative exact half, away from zero", -1.0 / 2048, -42188},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NearestMillisecond(c.stored), c.expected) << c.name;
    }
    EXPECT_EQ(DecodeOleDate(0x1.a4492ffffffcep+19), (DateTimeParts{4256, 8, 20, 11, 59, 59, 999}));
}

TEST(OleDateTest, ParsesOnlyRealDatesInTheRequestForm) {
    EXPECT_EQ(ParseIsoDateTime("2024-02-29 23:59:59.123"),
              (DateTimeParts{2024, 2, 29, 23, 59, 59, 123}));
    EXPECT_EQ(ParseIsoDateTime("1980-01-01 00:00:00"), (DateTimeParts{1980, 1, 1, 0, 0, 0, 0}));
    // These fail for, in turn, a 29 February outside a leap year, month 13, hour 24, a missing
    // time, a T between date and time, a fraction of one digit, a zero date and empty text.
    for (const char* bad :
         {"2023-02-29 00:00:00", "2024-13-01 00:00:00", "2024-01-01 24:00:00", "2024-01-01",
          "2024-01-01T00:00:00", "2024-01-01 00:00:00.5", "0000-00-00 01:00:00.000", ""}) {
        EXPECT_EQ(ParseIsoDateTime(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace verlanto

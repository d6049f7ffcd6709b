// The ADO provider: VARIANTs to values on the real oleaut32, the rows of a recordset read
// in blocks, ADO's errors as the user's message, and nothing kept on any path. The rows
// come from a recordset the test implements (Wine's ADO returns none); opening and
// failing to open a connection go through Wine's own ADO.
#include <windows.h>
#include <adoid.h>
#include <adoint.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "ado/AdoProvider.h"
#include "ado/AdoRowset.h"
#include "ado/VariantValue.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "datasource/Provider.h"
#include "datasource/Recordset.h"
#include "platform/win/Com.h"
#include "tests/windows/ado/FakeAdo.h"
#include "tests/windows/support/ComAllocations.h"

namespace verlanto {
namespace {

// Builds the DATE with oleaut32 itself, so that the tests compare the station's date formula with
// the system's and not with itself. Milliseconds stay zero; a time that oleaut32 refuses is
// reported as a failure, but the calling test goes on.
DATE AutomationDate(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    DATE date = 0;
    EXPECT_TRUE(SystemTimeToVariantTime(&time, &date));
    return date;
}

// Each case fills a fresh VARIANT, converts it with ValueFromVariant and compares both type and
// value. The numbers sit at the ends of their types, where a wrong sign or width shows: UI4
// 4294967295 read as signed would be -1.
TEST(VariantValue, EveryTypeAdoDeliversBecomesTheAccessLayersValue) {
    // Declared first and so destroyed last, when the variants of the loops below are already gone.
    const NoComLeaks noLeaks;
    struct Case {
        const char* what;
        // The variant must arrive as VT_EMPTY: the "empty" case writes nothing to it and expects
        // an empty Value.
        std::function<void(VARIANT&)> make;
        Value expected;
    };
    // Makes the filler for one DECIMAL case. LOCALE_INVARIANT keeps "." the decimal separator
    // whatever the user's settings are. The pointer is captured, not the text, so the argument has
    // to be a string literal. The cases show the rule: -9223372036854775808 still fits int64 and
    // stays an integer, 9223372036854775808 does not and becomes a float, as does -12.25 with its
    // scale.
    auto decimal = [](const wchar_t* text) {
        return [text](VARIANT& v) {
            V_VT(&v) = VT_DECIMAL;
            ASSERT_EQ(
                VarDecFromStr(const_cast<wchar_t*>(text), LOCALE_INVARIANT, 0, &V_DECIMAL(&v)),
                S_OK);
            V_VT(&v) = VT_DECIMAL;  // the DECIMAL overlays the type field
        };
    };
    const Case cases[] = {
        {"empty", [](VARIANT&) {}, Value()},
        {"null", [](VARIANT& v) { V_VT(&v) = VT_NULL; }, Value()},
        {"I1",
         [](VARIANT& v) {
             V_VT(&v) = VT_I1;
             // Reading the byte as unsigned would give 128.
             V_I1(&v) = -128;
         },
         Value::Integer(-128)},
        {"I2",
         [](VARIANT& v) {
             V_VT(&v) = VT_I2;
             V_I2(&v) = -32768;
         },
         Value::Integer(-32768)},
        {"I4",
         [](VARIANT& v) {
             V_VT(&v) = VT_I4;
             V_I4(&v) = INT_MIN;
         },
         Value::Integer(INT_MIN)},
        {"INT",
         [](VARIANT& v) {
             V_VT(&v) = VT_INT;
             V_INT(&v) = 7;
         },
         Value::Integer(7)},
        {"I8",
         [](VARIANT& v) {
             V_VT(&v) = VT_I8;
             V_I8(&v) = LLONG_MIN;
         },
         Value::Integer(LLONG_MIN)},
        {"UI1",
         [](VARIANT& v) {
             V_VT(&v) = VT_UI1;
             V_UI1(&v) = 255;
         },
         Value::Integer(255)},
        {"UI2",
         [](VARIANT& v) {
             V_VT(&v) = VT_UI2;
             V_UI2(&v) = 65535;
         },
         Value::Integer(65535)},
        {"UI4",
         [](VARIANT& v) {
             V_VT(&v) = VT_UI4;
             V_UI4(&v) = 4294967295u;
         },
         Value::Integer(4294967295LL)},
        {"UINT",
         [](VARIANT& v) {
             V_VT(&v) = VT_UINT;
             V_UINT(&v) = 4000000000u;
         },
         Value::Integer(4000000000LL)},
        {"UI8 within int64",
         [](VARIANT& v) {
             V_VT(&v) = VT_UI8;
             // The largest unsigned value that int64 can hold is still an integer; the next case
             // is beyond it.
             V_UI8(&v) = 9223372036854775807ULL;
         },
         Value::Integer(LLONG_MAX)},
        {"UI8 beyond int64",
         [](VARIANT& v) {
             V_VT(&v) = VT_UI8;
             // 2^64-1 as an int64 would be -1, so a float is expected. The nearest double is 2^64,
             // and the expected literal rounds to the same one.
             V_UI8(&v) = 18446744073709551615ULL;
         },
         Value::Float(18446744073709551615.0)},
        {"BOOL true",
         [](VARIANT& v) {
             V_VT(&v) = VT_BOOL;
             // VARIANT_TRUE is -1 in 16 bits, yet the expected integer is 1: the truth value
             // counts, not the stored bits.
             V_BOOL(&v) = VARIANT_TRUE;
         },
         Value::Integer(1)},
        {"BOOL false",
         [](VARIANT& v) {
             V_VT(&v) = VT_BOOL;
             V_BOOL(&v) = VARIANT_FALSE;
         },
         Value::Integer(0)},
        {"R4",
         [](VARIANT& v) {
             V_VT(&v) = VT_R4;
             V_R4(&v) = 1.5f;
         },
         Value::Float(1.5)},
        {"R4 inexact",
         [](VARIANT& v) {
             V_VT(&v) = VT_R4;
             // 0.1f widened to double is about 0.10000000149, not 0.1. The expected value is
             // widened in the same way, so the conversion must not tidy the digits.
             V_R4(&v) = 0.1f;
         },
         Value::Float(double(0.1f))},
        {"R8",
         [](VARIANT& v) {
             V_VT(&v) = VT_R8;
             V_R8(&v) = -0.001;
         },
         Value::Float(-0.001)},
        {"CY",
         [](VARIANT& v) {
             V_VT(&v) = VT_CY;
             // A CY is a 64-bit integer in ten-thousandths: this text is stored as -12345678 and
             // has to be divided by 10000 again.
             ASSERT_EQ(
                 VarCyFromStr(const_cast<wchar_t*>(L"-1234.5678"), LOCALE_INVARIANT, 0, &V_CY(&v)),
                 S_OK);
         },
         Value::Float(-1234.5678)},
        {"DECIMAL integral", decimal(L"12345678901234"), Value::Integer(12345678901234LL)},
        {"DECIMAL int64 minimum", decimal(L"-9223372036854775808"), Value::Integer(LLONG_MIN)},
        {"DECIMAL beyond int64", decimal(L"9223372036854775808"),
         Value::Float(9223372036854775808.0)},
        {"DECIMAL with a scale", decimal(L"-12.25"), Value::Float(-12.25)},
        {"DECIMAL largest", decimal(L"79228162514264337593543950335"),
         Value::Float(79228162514264337593543950335.0)},
        {"DATE",
         [](VARIANT& v) {
             V_VT(&v) = VT_DATE;
             V_DATE(&v) = AutomationDate(2004, 10, 12, 13, 5, 0);
         },
         Value::DateTime(EncodeOleDate({2004, 10, 12, 13, 5, 0, 0}))},
        {"DATE the day before 1899-12-30",
         [](VARIANT& v) {
             V_VT(&v) = VT_DATE;
             // In an automation date the whole part counts days, backwards when negative, while
             // the fraction always runs forward within the day. 06:00 on 1899-12-29 is therefore
             // -1.25, where a plain count of days would give -0.75.
             V_DATE(&v) = AutomationDate(1899, 12, 29, 6, 0, 0);
         },
         Value::DateTime(EncodeOleDate({1899, 12, 29, 6, 0, 0, 0}))},
        {"DATE in 1800",
         [](VARIANT& v) {
             V_VT(&v) = VT_DATE;
             V_DATE(&v) = AutomationDate(1800, 3, 1, 12, 30, 0);
         },
         Value::DateTime(EncodeOleDate({1800, 3, 1, 12, 30, 0, 0}))},
        {"DATE -0.5 is noon of 1899-12-30",
         [](VARIANT& v) {
             V_VT(&v) = VT_DATE;
             // The whole part is zero, so the day is 1899-12-30 itself, and the fraction is read
             // without its sign: -0.5 and 0.5 are the same noon.
             V_DATE(&v) = -0.5;
         },
         Value::DateTime(0.5)},
        {"BSTR",
         [](VARIANT& v) {
             V_VT(&v) = VT_BSTR;
             // The expected text is UTF-8. Its literal is split after \x9f because the "e" that
             // follows would otherwise be taken as one more hex digit of the escape.
             V_BSTR(&v) = SysAllocString(L"Gr\u00fc\u00dfe \u20ac 1");
         },
         Value::Text("Gr\xc3\xbc\xc3\x9f"
                     "e \xe2\x82\xac 1")},
        {"BSTR null",
         [](VARIANT& v) {
             V_VT(&v) = VT_BSTR;
             // By COM convention a null BSTR is an empty string, so it becomes an empty text and
             // not a null value.
             V_BSTR(&v) = nullptr;
         },
         Value::Text("")},
        {"bytes",
         [](VARIANT& v) {
             // Three bytes with lower bound 0. The leading 0x00 shows that the length comes from
             // the array's bounds and not from a terminator, and 0x5F that letters are written in
             // upper case. Once stored in the variant, the array belongs to it.
             SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
             static_cast<unsigned char*>(bytes->pvData)[0] = 0x00;
             static_cast<unsigned char*>(bytes->pvData)[1] = 0xAB;
             static_cast<unsigned char*>(bytes->pvData)[2] = 0x5F;
             V_VT(&v) = VT_ARRAY | VT_UI1;
             V_ARRAY(&v) = bytes;
         },
         Value::Text("0x00AB5F")},
        {"missing argument", [](VARIANT& v) { v = MissingArgument(); }, Value()},
    };
    // The variant lives for one turn of the loop, so a string or array made by a case is gone
    // before the next one starts.
    for (const auto& c : cases) {
        ScopedVariant variant;
        c.make(variant.Get());
        const Value actual = ValueFromVariant(variant.Get());
        if (c.expected.Type() == FieldType::DateTime) {
            // oleaut32 and the station's formula may differ in the last bit of the day's
            // fraction; the calendar time to the millisecond is what counts.
            ASSERT_EQ(actual.Type(), FieldType::DateTime) << c.what;
            // Both sides are decoded to calendar parts first, so a difference in the last bit of
            // the double does not fail the case.
            EXPECT_EQ(DecodeOleDate(actual.AsFloat()), DecodeOleDate(c.expected.AsFloat()))
                << c.what;
        } else {
            EXPECT_EQ(actual, c.expected) << c.what;
        }
    }
    // The dates before 1899-12-30 read back as the same calendar time.
    EXPECT_EQ(DecodeOleDate(DaysFromAutomationDate(AutomationDate(1899, 12, 29, 6, 0, 0))),
              (DateTimeParts{1899, 12, 29, 6, 0, 0, 0}));
    // One second before midnight on a negative date: applying the fraction in the wrong direction
    // or rounding it up would land on another time or day.
    EXPECT_EQ(DecodeOleDate(DaysFromAutomationDate(AutomationDate(1650, 7, 4, 23, 59, 59))),
              (DateTimeParts{1650, 7, 4, 23, 59, 59, 0}));

    // These have no counterpart among the values. The conversion has to throw instead of passing
    // them off as null, which would hide an error delivered in a cell.
    for (VARTYPE type : {VT_UNKNOWN, VT_ERROR}) {
        ScopedVariant variant;
        V_VT(&variant.Get()) = type;
        // A null pointer leaves no object to release when the variant is cleared.
        if (type == VT_UNKNOWN)
            V_UNKNOWN(&variant.Get()) = nullptr;
        else
            V_ERROR(&variant.Get()) = E_FAIL;
        EXPECT_THROW(ValueFromVariant(variant.Get()), EVariantError) << type;
    }
    // Guards the leak check itself: if allocations were not being counted, the check would pass
    // without having measured anything.
    EXPECT_TRUE(ComAllocations::Active()) << "the strings and arrays above were not counted";
}

// A table of 5 columns whose cells the test can compute again for any row: an integer
// key, a double that is null on every seventh row and around the block edges, a date
// (some before 1899-12-30), a text, a DECIMAL with a scale.
struct SampleTable {
    // Has to match both the columns listed in Spec and the cases of Cell.
    static constexpr long kFields = 5;
    // Nulls fall on rows 3, 10, 17 and so on. Rows 4095 and 4096, which the modulo does not cover,
    // are the last row of the first 4096-row block and the first row of the second.
    static bool NullDouble(long row) { return row % 7 == 3 || row == 4095 || row == 4096; }

    // The fake recordset takes its cells from here and the tests compute their expected values
    // from here, so the result must depend on row and field alone. Whoever receives the VARIANT
    // owns the string in it.
    static void Cell(long row, long field, VARIANT* out) {
        switch (field) {
            case 0:
                V_VT(out) = VT_I4;
                V_I4(out) = row;
                break;
            case 1:
                if (NullDouble(row)) {
                    V_VT(out) = VT_NULL;
                } else {
                    V_VT(out) = VT_R8;
                    // Multiples of a quarter are exact in a double, which lets the tests compare
                    // with plain equality. Row 0 is -100 and row 400 is 0.
                    V_R8(out) = row * 0.25 - 100;
                }
                break;
            case 2:
                V_VT(out) = VT_DATE;
                // One row is 1/96 of a day, 15 minutes. The first 312 rows are negative, and there
                // the clock runs backwards within a day: row 0 is -3.25, 06:00 on 1899-12-27, and
                // row 24 is -3.0, midnight of the same day.
                V_DATE(out) = -3.25 + row / 96.0;
                break;
            case 3:
                V_VT(out) = VT_BSTR;
                V_BSTR(out) = SysAllocString((L"tag " + std::to_wstring(row)).c_str());
                break;
            default: {
                V_VT(out) = VT_DECIMAL;
                DECIMAL d{};
                // Two decimals at most: row 250 gives 2.5, while row 300 gives the whole number 3,
                // though the column is declared with a scale.
                VarDecFromR8(row / 100.0, &d);
                V_DECIMAL(out) = d;
                // Copying the DECIMAL has overwritten the type field it shares its memory with, so
                // the type is set after the copy.
                V_VT(out) = VT_DECIMAL;
            }
        }
    }

    // Describes the table without storing it: the cells are computed when a block is asked for, so
    // thousands of rows cost nothing to set up.
    static fake::TableSpec Spec(long rows) {
        fake::TableSpec spec;
        spec.fields = {{L"ValueID", 3, 4},
                       {L"RealValue", 5, 8},
                       {L"TimeStamp", 7, 8},
                       {L"ValueName", 202, 255},
                       {L"Amount", 131, 19, 18, 2}};
        spec.rows = rows;
        spec.cell = &Cell;
        return spec;
    }
};

// Takes over the caller's reference to the object and reads the whole recordset in blocks of
// blockRows. The result is null when the recordset is closed. A failed ADO call arrives as an
// EOleException, thrown by the callback.
std::shared_ptr<const ResultSet> Read(IUnknown* object, long blockRows) {
    ComPtr<_ADORecordset> recordset;
    EXPECT_EQ(object->QueryInterface(IID_IADORecordset, recordset.OutVoid()), S_OK);
    // Drops the reference from creation, after the ComPtr has its own; the other order could
    // destroy the object before it is queried.
    object->Release();
    return ReadRecordset(
        recordset.Get(),
        [](HRESULT hr, const char* operation) {
            throw EOleException(ResultCodeText(hr) + " " + operation);
        },
        blockRows);
}

// Block borders are where rows get lost, doubled or shifted, so every cell of a table of more than
// two blocks is compared with its computed value.
TEST(AdoRowset, ReadsEveryRowInBlocksWithNullsInTheMiddleOfABlock) {
    // The log stands outside the inner block so that it outlives the recordset and the result, and
    // can be asked afterwards whether an object is still alive.
    auto log = std::make_shared<fake::Log>();
    {
        const NoComLeaks noLeaks;
        const long rows = 10000;
        auto result = Read(fake::CreateRecordset(SampleTable::Spec(rows), log), 4096);
        ASSERT_NE(result, nullptr);
        // 10000 rows are 4096 + 4096 + 1808. The last request also asks for a full block and gets
        // what is left; a fourth request would be made at the end of the data.
        EXPECT_EQ(log->requestedRows, (std::vector<long>{4096, 4096, 4096}));
        ASSERT_EQ(result->RowCount(), rows);
        ASSERT_EQ(result->ColumnCount(), 5);
        // The declared length is expected for the text column alone; the columns of fixed width
        // report size 0.
        const FieldDef expected[] = {{"ValueID", FieldType::Integer, 0},
                                     {"RealValue", FieldType::Float, 0},
                                     {"TimeStamp", FieldType::DateTime, 0},
                                     {"ValueName", FieldType::Text, 255},
                                     {"Amount", FieldType::Float, 0}};
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(result->Column(c).name, expected[c].name);
            EXPECT_EQ(result->Column(c).type, expected[c].type) << c;
            EXPECT_EQ(result->Column(c).size, expected[c].size) << c;
        }
        for (long r = 0; r < rows; ++r) {
            for (long f = 0; f < SampleTable::kFields; ++f) {
                ScopedVariant cell;
                // The expected value goes through the same conversion as the cell that was read,
                // so this loop tests the placing of rows and fields; the conversion has its own
                // test above.
                SampleTable::Cell(r, f, &cell.Get());
                // The DECIMAL column has a scale: its whole numbers are floats there too.
                const Value expected = f == 4 ? Value::Float(ValueFromVariant(cell.Get()).AsFloat())
                                              : ValueFromVariant(cell.Get());
                ASSERT_EQ(result->Get(r, f), expected) << "row " << r << " field " << f;
            }
            double value = 0;
            // The typed access must tell null by its return value; a row such as 400 holds a real
            // 0, which the number alone could not tell from a null.
            ASSERT_EQ(result->GetDouble(r, 1, value), !SampleTable::NullDouble(r)) << r;
            if (!SampleTable::NullDouble(r)) {
                ASSERT_EQ(value, r * 0.25 - 100);
            }
        }
        // A date before 1899-12-30 in the middle of the column.
        EXPECT_EQ(DecodeOleDate(result->Get(0, 2).AsFloat()),
                  (DateTimeParts{1899, 12, 27, 6, 0, 0, 0}));
    }
    EXPECT_EQ(log->liveObjects, 0);
}

// Cells may differ from the type declared for their column. Numbers take the column's type where
// nothing is lost, and a value that does not fit it is kept as it came.
TEST(AdoRowset, AColumnThatMixesTypesKeepsEveryValue) {
    auto log = std::make_shared<fake::Log>();
    {
        const NoComLeaks noLeaks;
        fake::TableSpec spec;
        spec.fields = {{L"Mixed", 5, 8}, {L"Count", 3, 4}};
        spec.rows = 6;
        spec.cell = [](long row, long field, VARIANT* out) {
            if (field == 1) {
                // An integer column with one double in it: 2.5 must stay 2.5 and not be cut to 2,
                // and its neighbours must stay integers.
                V_VT(out) = row == 4 ? VT_R8 : VT_I2;
                if (row == 4)
                    V_R8(out) = 2.5;
                else
                    V_I2(out) = static_cast<SHORT>(row);
                return;
            }
            // A text in a column of floats. The integers around it come out as floats, such as 20
            // for row 2, and the text must not turn the rest of the column into text.
            if (row == 3) {
                V_VT(out) = VT_BSTR;
                V_BSTR(out) = SysAllocString(L"n/a");
            } else if (row == 1) {
                V_VT(out) = VT_NULL;
            } else {
                V_VT(out) = VT_I4;
                V_I4(out) = static_cast<LONG>(row * 10);
            }
        };
        // With blocks of 4, the text in row 3 ends the first block and the 2.5 in row 4 opens the
        // second, so a column has to cope with a new type both within a block and at the start of
        // one.
        auto result = Read(fake::CreateRecordset(spec, log), 4);
        ASSERT_EQ(result->RowCount(), 6);
        const Value mixed[] = {Value::Float(0),    Value(),          Value::Float(20),
                               Value::Text("n/a"), Value::Float(40), Value::Float(50)};
        const Value counts[] = {Value::Integer(0), Value::Integer(1), Value::Integer(2),
                                Value::Integer(3), Value::Float(2.5), Value::Integer(5)};
        for (int r = 0; r < 6; ++r) {
            EXPECT_EQ(result->Get(r, 0), mixed[r]) << r;
            EXPECT_EQ(result->Get(r, 1), counts[r]) << r;
        }
    }
    EXPECT_EQ(log->liveObjects, 0);
}

// Two results without rows that callers must be able to tell apart: an empty table still has its 5
// columns, while a closed recordset, as a command without a result leaves it, gives a null
// pointer.
TEST(AdoRowset, EmptyAndClosedResults) {
    auto log = std::make_shared<fake::Log>();
    {
        auto none = SampleTable::Spec(0);
        auto result = Read(fake::CreateRecordset(none, log), 100);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->RowCount(), 0);
        EXPECT_EQ(result->ColumnCount(), 5);
        EXPECT_EQ(log->getRowsCalls, 0);  // GetRows at EOF fails on real ADO
        auto closed = SampleTable::Spec(3);
        closed.closed = true;
        EXPECT_EQ(Read(fake::CreateRecordset(closed, log), 100), nullptr);
    }
    EXPECT_EQ(log->liveObjects, 0);
}

// The access layer on the ADO provider, over a connection the test implements.
class AdoProviderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The registry is shared by the whole process. The factory captures the fixture and reads
        // spec_ when a connection is made, so a test fills spec_ before it opens anything, and can
        // change it between connections.
        ProviderRegistry::Instance().SetFallback(std::make_shared<AdoProvider>(
            [this]() {
                IUnknown* object = fake::CreateConnection(spec_, log_);
                _ADOConnection* connection = nullptr;
                object->QueryInterface(IID_IADOConnection, reinterpret_cast<void**>(&connection));
                // The queried interface holds its own reference, and that one passes to the
                // provider with the returned pointer.
                object->Release();
                return connection;
            },
            1000));
    }
    void TearDown() override {
        // The provider goes first: its factory points into this fixture, and whatever it still
        // held would be counted as alive in the check that follows.
        ProviderRegistry::Instance().SetFallback(nullptr);
        EXPECT_EQ(log_->liveObjects, 0) << "an ADO object was kept";
    }
    fake::ConnectionSpec spec_;
    std::shared_ptr<fake::Log> log_ = std::make_shared<fake::Log>();
    // Declared last, so it is made after spec_ and log_ and destroyed before them, and after
    // TearDown has removed the provider.
    NoComLeaks noLeaks_;
};

TEST_F(AdoProviderTest, TheConnectionStringReachesAdoAsTypedAndRowsComeThroughTheDataSet) {
    spec_.table = SampleTable::Spec(2500);
    // The blanks around the Data Source clause tell the typed text from one put together again
    // from its parsed clauses.
    const std::string typed =
        "Provider=WinCCOLEDBProvider.1; Data Source=.\\WinCC ;Catalog=CC_x_R;";
    {
        DataSet data;
        data.SetConnectionString(typed);
        data.SetCommandText("TAG:R,1,1980-01-01 00:00:00, 2030-01-01 00:00:00");
        data.Open();
        EXPECT_EQ(log_->openedWith,
                  L"Provider=WinCCOLEDBProvider.1; Data Source=.\\WinCC ;Catalog=CC_x_R;");
        EXPECT_EQ(log_->cursorLocation, adUseClient);
        EXPECT_EQ(log_->executed, L"TAG:R,1,1980-01-01 00:00:00, 2030-01-01 00:00:00");
        // The command is no SQL here, so its kind is left for ADO and the provider to find out.
        EXPECT_EQ(log_->executeOptions, adCmdUnknown);
        // 2500 rows in blocks of 1000: the third request returns the remaining 500.
        EXPECT_EQ(log_->requestedRows, (std::vector<long>{1000, 1000, 1000}));
        EXPECT_EQ(data.RecordCount(), 2500);
        std::int64_t rows = 0;
        // The key column holds the row number, so this catches a row that is missing, repeated or
        // out of order.
        for (; !data.Eof(); data.Next(), ++rows) ASSERT_EQ(data.FieldAsInteger(0), rows);
        EXPECT_EQ(rows, 2500);
        // FieldByName gives the position of the column, not its value.
        EXPECT_EQ(data.FieldByName("RealValue"), 1);
    }
    EXPECT_EQ(log_->closeCalls, 2);  // the recordset once read, the connection with the data set
}

// Goes through the places where a command can fail: opening, executing and reading a later block.
// Several descriptions are expected in the collection's order, joined by a line feed; without any,
// the result code and the operation stand in.
TEST_F(AdoProviderTest, FailuresCarryTheProvidersDescriptionsAndTheNextOperationWorks) {
    struct Case {
        const char* what;
        HRESULT open, execute;
        // The number of the GetRows call that fails; 0 lets them all succeed.
        long failAtBlock;
        std::vector<std::wstring> errors;
        std::string expected;
    };
    const Case cases[] = {
        {"refused connection",
         E_FAIL,
         S_OK,
         0,
         {L"[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or access "
          L"denied.\r\n"},
         "[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or access denied."},
        {"provider not installed",
         static_cast<HRESULT>(0x800A0E7A),
         S_OK,
         0,
         {L"Provider cannot be found. It may not be properly installed."},
         "Provider cannot be found. It may not be properly installed."},
        {"rejected command",
         S_OK,
         static_cast<HRESULT>(0x80040E14),
         0,
         {L"Invalid object name 'Archive'.", L"Statement(s) could not be prepared.",
          L"Invalid object name 'Archive'."},
         "Invalid object name 'Archive'.\nStatement(s) could not be prepared."},
        {"failure in the middle of reading",
         S_OK,
         S_OK,
         2,
         {L"Communication link failure"},
         "Communication link failure"},
        {"no description at all", E_FAIL, S_OK, 0, {}, "(0x80004005) while opening the connection"},
    };
    for (const auto& c : cases) {
        spec_ = {};
        spec_.openResult = c.open;
        spec_.executeResult = c.execute;
        spec_.errors = c.errors;
        spec_.table = SampleTable::Spec(3000);
        // With 3000 rows in blocks of 1000, a failure at call 2 comes when the first 1000 rows
        // have already been read.
        spec_.table.failAtGetRowsCall = c.failAtBlock;
        // The log lives through all the cases, so its count of calls has to start again for each
        // one.
        log_->getRowsCalls = 0;
        // A failed block read leaves the connection's Errors filled, as ADO does.
        if (c.failAtBlock) spec_.executeResult = S_OK;
        Connection connection;
        connection.SetConnectionString("Provider=SQLOLEDB.1;Data Source=.\\WinCC;");
        Command command(connection);
        command.SetCommandText("SELECT * FROM [dbo].[Archive]");
        try {
            // Opening, executing and reading all happen within this call, so one handler covers
            // the three kinds of failure.
            command.Execute();
            ADD_FAILURE() << c.what;
        } catch (const EOleException& e) {
            if (c.failAtBlock) {
                // Errors of a read come from the connection only when it reports them.
                EXPECT_NE(std::string(e.what()).find("(0x80004005)"), std::string::npos)
                    << e.what();
            } else {
                EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
                    << c.what << ": " << e.what();
            }
        }
    }
    // The next operation works.
    spec_ = {};
    // The provider and its registration are still those of the failed cases; nothing of them may
    // stand in the way of a new connection.
    spec_.table = SampleTable::Spec(5);
    Connection connection;
    connection.SetConnectionString("Provider=SQLOLEDB.1;");
    Command command(connection);
    command.SetCommandText("SELECT 1");
    EXPECT_EQ(command.Execute()->RecordCount(), 5);
}

// ADO leaves the provider's messages in the Errors collection until the next provider
// error, warnings of calls that succeeded too; the message of a failure is its own.
TEST_F(AdoProviderTest, AnEarlierWarningNeverStandsForTheFailure) {
    // A message that a successful call left behind. It must not appear in any of the errors below,
    // not even where the failure has no text of its own.
    const std::wstring warning = L"Changed database context to 'CC_x_R'.";
    struct Case {
        const char* what;
        HRESULT execute;
        std::vector<std::wstring> errors;
        std::wstring errorInfo;
        long failAtBlock;
        std::wstring failureInfo;
        std::string expected;
    };
    const Case cases[] = {
        {"rejected command",
         static_cast<HRESULT>(0x80040E14),
         {L"Invalid object name 'Archive'."},
         L"Invalid object name 'Archive'.",
         0,
         L"",
         "Invalid object name 'Archive'."},
        {"failure in the middle of reading",
         S_OK,
         {},
         L"",
         2,
         L"Communication link failure",
         "Communication link failure"},
        {"failure without any description",
         E_FAIL,
         {},
         L"",
         0,
         L"",
         "(0x80004005) while running the command"},
    };
    for (const auto& c : cases) {
        spec_ = {};
        // Put in place as the messages of earlier calls, apart from the errors that belong to this
        // failure.
        spec_.earlierErrors = {warning};
        spec_.executeResult = c.execute;
        spec_.errors = c.errors;
        spec_.errorInfo = c.errorInfo;
        spec_.table = SampleTable::Spec(3000);
        spec_.table.failAtGetRowsCall = c.failAtBlock;
        // The description of a failed block read is given with the read itself; the connection's
        // own errors are empty in that case.
        spec_.table.failureInfo = c.failureInfo;
        log_->getRowsCalls = 0;
        Connection connection;
        connection.SetConnectionString("Provider=SQLOLEDB.1;Data Source=.\\WinCC;");
        Command command(connection);
        command.SetCommandText("SELECT * FROM [dbo].[Archive]");
        try {
            command.Execute();
            ADD_FAILURE() << c.what;
        } catch (const EOleException& e) {
            const std::string message = e.what();
            // Both halves are needed: the failure's own text has to be there, and the warning must
            // not be added to it.
            EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
            EXPECT_EQ(message.find("Changed database context"), std::string::npos)
                << c.what << ": " << message;
        }
    }
    // Nothing is left for the next failure either.
    IErrorInfo* left = nullptr;
    // S_FALSE means that the thread has no error object. One left behind could be taken for the
    // description of a later failure that brings none.
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);
    // GetErrorInfo hands its caller a reference, which has to be released even when the
    // expectation above has failed.
    if (left) left->Release();
}

// The two layers answer differently: the provider's session returns a null pointer for a closed
// recordset, while Command::Execute, which has to give its caller a recordset, throws.
TEST_F(AdoProviderTest, ACommandWithoutRowsGivesNoRecordset) {
    spec_.table = SampleTable::Spec(0);
    spec_.table.closed = true;
    Connection connection;
    connection.SetConnectionString("Provider=SQLOLEDB.1;");
    EXPECT_EQ(ProviderRegistry::Instance()
                  .Find("SQLOLEDB.1")
                  ->Open(ConnectionClauses("Provider=SQLOLEDB.1;"))
                  ->Execute("UPDATE x SET y = 1"),
              nullptr);
    Command command(connection);
    command.SetCommandText("UPDATE x SET y = 1");
    EXPECT_THROW(command.Execute(), EOleException);
}

// Wine's own ADO, through its ODBC provider to the SQLite database that windows-test.sh
// sets up as the data source named in VERLANTO_TEST_ODBC_DSN.
// The same open, command and close made with ADO's own calls alone, to tell what Wine
// keeps from what the program would keep.
void PlainAdoRound(const std::wstring& connectionString, const std::wstring& command) {
    ComPtr<_ADOConnection> connection;
    // COM must already be initialised on the calling thread.
    ASSERT_EQ(CoCreateInstance(CLSID_CADOConnection, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IADOConnection, connection.OutVoid()),
              S_OK);
    connection->put_CursorLocation(adUseClient);
    const Bstr text(connectionString), none(L"");
    ASSERT_EQ(connection->Open(text.Get(), none.Get(), none.Get(), adConnectUnspecified), S_OK);
    const Bstr commandText(command);
    ScopedVariant affected;
    ComPtr<_ADORecordset> recordset;
    ASSERT_EQ(connection->Execute(commandText.Get(), affected.Out(), adCmdUnknown, recordset.Out()),
              S_OK);
    // Recordset and connection are closed explicitly, in this order, because closing an ADO
    // connection also closes the recordsets still open on it.
    recordset->Close();
    connection->Close();
}

TEST(WineAdo, OpensAConnectionDescribesTheColumnsAndReportsAFailedOpen) {
    const char* dsn = std::getenv("VERLANTO_TEST_ODBC_DSN");
    // Without a data source the test is skipped and does not fail, so the other tests can run on a
    // machine that has none.
    if (!dsn || !*dsn) GTEST_SKIP() << "no ODBC data source set up (scripts/windows-test.sh does)";
    const std::string good = std::string("Provider=MSDASQL;Data Source=") + dsn + ";";
    const std::string query = "SELECT ValueID, ValueName FROM Archive";
    AdoProvider ado;
    // Each string has to be refused, and the message must name the operation that failed, since
    // the provider's own wording is not under the test's control.
    auto failures = [&](std::initializer_list<const char*> refused) {
        for (const char* missing : refused) {
            try {
                ado.Open(ConnectionClauses(missing));
                ADD_FAILURE() << missing;
            } catch (const EOleException& e) {
                EXPECT_NE(std::string(e.what()).find("opening the connection"), std::string::npos)
                    << e.what();
            }
        }
    };
    // Session and result are local, so both are released on return and the block counts taken
    // around a call see only what stays behind.
    auto success = [&] {
        auto session = ado.Open(ConnectionClauses(good));
        auto result = session->Execute(query);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(result->ColumnCount(), 2);
        EXPECT_EQ(result->Column(0).name, "ValueID");
        EXPECT_EQ(result->Column(1).name, "ValueName");
    };
    // The first round loads the OLE DB and ODBC layers, which keep a few blocks for the
    // rest of the process.
    failures({"Provider=Verlanto.NotInstalled.1;Data Source=x;",
              "Provider=MSDASQL;Data Source=verlanto_no_such_dsn;"});
    // Has to come before the first count; otherwise the blocks kept from loading would look like
    // leaks.
    success();
    {
        // (A refused ODBC data source is left out here: Wine's ODBC provider keeps a block
        // for every initialisation it tried, as below.)
        const NoComLeaks noLeaks;
        failures({"Provider=Verlanto.NotInstalled.1;Data Source=x;"});
    }
    // Wine's ODBC provider keeps a block for every connection it opened (its Uninitialize
    // is a stub): the program's path must keep no more than ADO's own calls do.
    const auto before = ComAllocations::Live();
    // Widens byte by byte, which is right for ASCII text only.
    PlainAdoRound(std::wstring(good.begin(), good.end()), std::wstring(query.begin(), query.end()));
    const auto plain = ComAllocations::Live() - before;
    success();
    // Subtracting plain leaves what the program's own round added, and that must equal the plain
    // round. If ADO keeps 1 block, the count is 1 above before after the first round and 2 after
    // the second: 2 - 1 = 1.
    EXPECT_EQ(ComAllocations::Live() - before - plain, plain) << "kept beyond what Wine keeps";
    // Limits the yardstick itself: the plain round opens one connection, so it may keep one block
    // at most.
    EXPECT_LE(plain, 1);
}

}  // namespace
}  // namespace verlanto

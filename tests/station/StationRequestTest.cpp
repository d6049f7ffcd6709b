/*
 * Checks ParseStationRequest and the time conversions behind it on request texts alone, with no
 * database. Tables of accepted and refused texts run through the parser, and each result is held
 * against the decoded fields or against a part of the error message. Two further tests turn
 * milliseconds into OLE dates and compare the doubles exactly. Expected times go through Ms, so
 * the tables stay readable while the parser's millisecond fields are compared as integers.
 */
#include <gtest/gtest.h>

#include "datasource/OleDateTime.h"
#include "station/StationRequest.h"

namespace verlanto {
namespace {

// The text must be one that ParseIsoDateTime accepts, since the parts are read straight after the
// check. The result is whole days times 86400000 plus the time of day, so 01:30:00 adds 5400000.
std::int64_t Ms(const char* text) {
    const auto p = ParseIsoDateTime(text);
    EXPECT_TRUE(p) << text;
    return DaysFromCivil(p->year, p->month, p->day) * 86400000 +
           ((p->hour * 60 + p->minute) * 60 + p->second) * 1000 + p->millisecond;
}

// What the parser must deliver for one text. byName tells whether valueName or valueId carries the
// tag, and isSpan whether spanMs or the pair beginMs and endMs carries the time. The members not
// in use are compared too, so the parser has to leave them at 0 or empty.
struct ValidCase {
    const char* name;
    std::string text;
    bool byName;
    std::int64_t valueId;
    std::string valueName;
    bool isSpan;
    std::int64_t beginMs, endMs, spanMs;
};

// Each text must parse to the listed fields. A begin with date 0000-00-00 is a span and needs a
// zero end; a span in the end field is added to the begin instead, so 09:03 with 00:10 ends at
// 09:13.
TEST(StationRequest, ParsesWhatTheProgramAndUsersSend) {
    // Spans are listed in milliseconds: 01:30:00 is 5400 s, hence 5400000, and 23:59:59 is 86399
    // s, hence 86399000. Leading zeros do not change a number, so 0012 is tag 12, and blanks are
    // dropped around a field but kept inside the quotes of a name. An end before the begin is
    // passed on as written, neither swapped nor refused.
    const ValidCase cases[] = {
        {"plain", "TAG:R,1,2024-03-11 00:00:00,2024-03-12 00:00:00", false, 1, "", false,
         Ms("2024-03-11 00:00:00"), Ms("2024-03-12 00:00:00"), 0},
        {"viewer default, blank before the end", "TAG:R,1,1980-01-01 00:00:00, 2024-03-12 00:00:00",
         false, 1, "", false, Ms("1980-01-01 00:00:00"), Ms("2024-03-12 00:00:00"), 0},
        {"letter case, blanks and tabs around fields, milliseconds",
         " tag:r , 0012 ,\t2024-03-11 00:00:00.250 , 2024-03-12 23:59:59.999\t", false, 12, "",
         false, Ms("2024-03-11 00:00:00.250"), Ms("2024-03-12 23:59:59.999"), 0},
        {"name", "TAG:R,'Boiler1\\Temperature',2024-03-11 00:00:00,2024-03-12 00:00:00", true, 0,
         "Boiler1\\Temperature", false, Ms("2024-03-11 00:00:00"), Ms("2024-03-12 00:00:00"), 0},
        {"name with comma and blanks inside the quotes, blanks outside",
         "TAG:R,  ' Tank3, Level ' ,2024-03-11 00:00:00,2024-03-12 00:00:00", true, 0,
         " Tank3, Level ", false, Ms("2024-03-11 00:00:00"), Ms("2024-03-12 00:00:00"), 0},
        {"empty name", "TAG:R,'',2024-03-11 00:00:00,2024-03-12 00:00:00", true, 0, "", false,
         Ms("2024-03-11 00:00:00"), Ms("2024-03-12 00:00:00"), 0},
        {"end before begin answers nothing but is a request",
         "TAG:R,1,2024-03-12 00:00:00,2024-03-11 00:00:00", false, 1, "", false,
         Ms("2024-03-12 00:00:00"), Ms("2024-03-11 00:00:00"), 0},
        {"span of the selection dialog", "TAG:R,3,0000-00-00 01:30:00.000,0000-00-00 00:00:00.000",
         false, 3, "", true, 0, 0, 5400000},
        {"span without milliseconds", "TAG:R,3,0000-00-00 23:59:59,0000-00-00 00:00:00", false, 3,
         "", true, 0, 0, 86399000},
        {"leap day", "TAG:R,7,2024-02-29 12:00:00,2024-02-29 13:00:00", false, 7, "", false,
         Ms("2024-02-29 12:00:00"), Ms("2024-02-29 13:00:00"), 0},
        {"quoted times", "TAG:R,1,'2004-07-09 09:03:00.000', '2004-07-09 09:13:00'", false, 1, "",
         false, Ms("2004-07-09 09:03:00"), Ms("2004-07-09 09:13:00"), 0},
        {"a span as the end counts from the begin",
         "TAG:R,1,'2004-07-09 09:03:00.000','0000-00-00 00:10:00.000'", false, 1, "", false,
         Ms("2004-07-09 09:03:00"), Ms("2004-07-09 09:13:00"), 0},
        {"a zero span as the end", "TAG:R,1,2024-03-11 00:00:00,0000-00-00 00:00:00.000", false, 1,
         "", false, Ms("2024-03-11 00:00:00"), Ms("2024-03-11 00:00:00"), 0},
        {"an empty fifth field", "TAG:R,1,2024-03-11 00:00:00,2024-03-12 00:00:00,", false, 1, "",
         false, Ms("2024-03-11 00:00:00"), Ms("2024-03-12 00:00:00"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = ParseStationRequest(c.text);
        // The request is dereferenced next, so a text that fails to parse ends the whole test
        // here, and the cases after it do not run.
        ASSERT_TRUE(parsed.request) << parsed.error;
        const StationRequest& r = *parsed.request;
        EXPECT_EQ(r.byName, c.byName);
        EXPECT_EQ(r.valueId, c.valueId);
        EXPECT_EQ(r.valueName, c.valueName);
        EXPECT_EQ(r.isSpan, c.isSpan);
        EXPECT_EQ(r.beginMs, c.beginMs);
        EXPECT_EQ(r.endMs, c.endMs);
        EXPECT_EQ(r.spanMs, c.spanMs);
    }
}

// A text the parser must refuse. The reason is only a part of the message, so the wording around
// it may change without breaking the case.
struct InvalidCase {
    const char* name;
    std::string text;
    const char* reason;  // what the message must say
};

// A refusal has to leave the request empty and name the field at fault, which lets a user find the
// mistake in a long text.
TEST(StationRequest, RefusesWhatItCannotAnswerAndSaysWhichField) {
    // Several cases are near misses of accepted texts. 29 February is refused for 2023 but
    // accepted for 2024 in the table above, milliseconds need three digits, and a number with 19
    // digits is too large although it has the right form. A zero date is a span only when month
    // and day are zero too, so 0000-01-01 is refused.
    const InvalidCase cases[] = {
        {"empty", "", "field 1 must be TAG:R"},
        {"other kind", "TAG:X,1,2024-03-11 00:00:00,2024-03-12 00:00:00", "field 1 must be TAG:R"},
        {"no comma", "TAG:R", "field 2 (tag) is missing"},
        {"empty tag", "TAG:R,,2024-03-11 00:00:00,2024-03-12 00:00:00", "field 2 (tag) is empty"},
        {"negative", "TAG:R,-1,2024-03-11 00:00:00,2024-03-12 00:00:00", "field 2 (tag) must be"},
        {"not a number", "TAG:R,1x,2024-03-11 00:00:00,2024-03-12 00:00:00",
         "field 2 (tag) must be"},
        {"blank inside the number", "TAG:R,1 2,2024-03-11 00:00:00,2024-03-12 00:00:00",
         "field 2 (tag) must be"},
        {"too large", "TAG:R,1234567890123456789,2024-03-11 00:00:00,2024-03-12 00:00:00",
         "field 2 (tag): the ValueID is too large"},
        {"unclosed quote", "TAG:R,'Pump,2024-03-11 00:00:00,2024-03-12 00:00:00",
         "closing quote of the ValueName is missing"},
        {"quote inside the name", "TAG:R,'Pu'mp',2024-03-11 00:00:00,2024-03-12 00:00:00",
         "only blanks may follow"},
        {"no begin", "TAG:R,1", "field 3 (begin) is missing"},
        {"no end", "TAG:R,1,2024-03-11 00:00:00", "field 4 (end) is missing"},
        {"a fifth field that is no clause", "TAG:R,1,2024-03-11 00:00:00,2024-03-12 00:00:00,x",
         "field 5 (SQL clause) \"x\": expected WHERE or ORDER BY"},
        {"quoted begin without its closing quote",
         "TAG:R,1,'2024-03-11 00:00:00,2024-03-12 00:00:00", "field 3 (begin)"},
        {"both zero", "TAG:R,1,0000-00-00 00:00:00.000,0000-00-00 00:00:00.000",
         "fields 3 and 4 (begin and end) may not both be zero"},
        {"month 13", "TAG:R,1,2024-13-01 00:00:00,2024-03-12 00:00:00", "field 3 (begin)"},
        {"30 February", "TAG:R,1,2023-02-29 00:00:00,2024-03-12 00:00:00", "field 3 (begin)"},
        {"hour 24", "TAG:R,1,2024-03-11 24:00:00,2024-03-12 00:00:00", "field 3 (begin)"},
        {"one digit of milliseconds", "TAG:R,1,2024-03-11 00:00:00.5,2024-03-12 00:00:00",
         "field 3 (begin)"},
        {"ISO T", "TAG:R,1,2024-03-11T00:00:00,2024-03-12 00:00:00", "field 3 (begin)"},
        {"date only", "TAG:R,1,2024-03-11,2024-03-12 00:00:00", "field 3 (begin)"},
        {"regional time separator", "TAG:R,1,2024-03-11 00.00.00,2024-03-12 00:00:00",
         "field 3 (begin)"},
        {"year 0 with a month", "TAG:R,1,0000-01-01 00:00:00,2024-03-12 00:00:00",
         "field 3 (begin)"},
        {"bad end", "TAG:R,1,2024-03-11 00:00:00,tomorrow", "field 4 (end) must be a time"},
        {"span with a date as end", "TAG:R,1,0000-00-00 01:00:00.000,2024-03-12 00:00:00",
         "must be 0000-00-00 00:00:00.000 after a span"},
        {"span with another span as end", "TAG:R,1,0000-00-00 01:00:00.000,0000-00-00 00:00:01.000",
         "after a span"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = ParseStationRequest(c.text);
        EXPECT_FALSE(parsed.request);
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << parsed.error;
        // The message must also carry the request in quotes, unshortened at these lengths. For the
        // empty text that is a pair of quotes with nothing between them.
        EXPECT_NE(parsed.error.find("\"" + c.text + "\""), std::string::npos) << parsed.error;
    }
}

// A long request is cut in the message, but its start and its full length remain. The length is 7
// characters up to the opening quote, 5000 of the name and 20 for the comma and the time, which
// makes 5027. The name's quote is never closed, and that is what makes the parser refuse the text.
TEST(StationRequest, QuotesAVeryLongRequestShortened) {
    const std::string text = "TAG:R,'" + std::string(5000, 'x') + ",2024-03-11 00:00:00";
    const auto parsed = ParseStationRequest(text);
    ASSERT_FALSE(parsed.request);
    EXPECT_LT(parsed.error.size(), 500u);
    EXPECT_NE(parsed.error.find("TAG:R,'xxx"), std::string::npos);
    EXPECT_NE(parsed.error.find("5027 characters"), std::string::npos) << parsed.error;
}

// The comparison is exact on purpose: a bound that differed from a stored time in the last bit
// would lose or gain the row standing on it. The last text lies before the OLE day zero,
// 1899-12-30, where the day part is negative while the time of day still counts forward, so that
// 06:00 on the day before is -1.25 in that format.
TEST(StationRequest, BoundsEqualStoredTimesOfTheSameWrittenTime) {
    for (const char* text : {"2024-03-11 13:05:00.000", "1980-01-01 00:00:00.000",
                             "2024-12-31 23:59:59.999", "1899-12-29 06:00:00.000"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(OleDateFromMilliseconds(Ms(text)), EncodeOleDate(*ParseIsoDateTime(text)));
    }
}

// A span has no begin of its own. StationRequestRange takes the current time as an argument, which
// keeps the test independent of the clock: 00:10 less 30 minutes is 23:40 on the day before, so
// the subtraction has to cross midnight.
TEST(StationRequest, SpanEndsAtTheStationsCurrentTime) {
    const auto parsed =
        ParseStationRequest("TAG:R,1,0000-00-00 00:30:00.000,0000-00-00 00:00:00.000");
    ASSERT_TRUE(parsed.request);
    double begin = 0, end = 0;
    StationRequestRange(*parsed.request, Ms("2024-03-11 00:10:00"), begin, end);
    EXPECT_EQ(begin, EncodeOleDate(*ParseIsoDateTime("2024-03-10 23:40:00")));
    EXPECT_EQ(end, EncodeOleDate(*ParseIsoDateTime("2024-03-11 00:10:00")));
}

}  // namespace
}  // namespace verlanto

namespace verlanto {
namespace {

// The optional fields after the end time are a clause, a time step, or both in that order. The
// clause pointer stays null when the clause is absent or empty.
TEST(StationRequest, ReadsTheClauseAndTheTimeStepAfterTheTimes) {
    struct Case {
        const char* name;
        std::string fields;  // after the end time
        bool clause;
        std::optional<TimeStep> step;
    };
    // The number after the comma picks the aggregate: 1, 5 and 7 are First, Avg and Count, and 257
    // and 263 are the interpolated First and Count, which is 256 more than the plain ones. The
    // comma in the ORDER BY list must not split the field, as it stands inside the quotes.
    const Case cases[] = {
        {"time step alone", ",'TIMESTEP=60,257'", false,
         TimeStep{60, Aggregate::FirstInterpolated}},
        {"time step without quotes, blanks and letter case", ", timestep = 3600 , 5 ", false,
         TimeStep{3600, Aggregate::Avg}},
        {"clause and time step", ",'WHERE RealValue > 1','TIMESTEP=60,7'", true,
         TimeStep{60, Aggregate::Count}},
        {"an ORDER BY list before the time step",
         ",'ORDER BY Quality, TimeStamp DESC', 'TIMESTEP=900,263'", true,
         TimeStep{900, Aggregate::CountInterpolated}},
        {"clause alone, unquoted", ",WHERE TimeStamp > '2024-03-11 06:00:00'", true, std::nullopt},
        {"an empty clause before the time step", ",'','TIMESTEP=1,1'", false,
         TimeStep{1, Aggregate::First}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed =
            ParseStationRequest("TAG:R,1,2024-03-11 00:00:00,2024-03-12 00:00:00" + c.fields);
        ASSERT_TRUE(parsed.request) << parsed.error;
        EXPECT_EQ(parsed.request->clause != nullptr, c.clause);
        // Both sides are optional, so a case without a time step passes only when the parser
        // leaves it unset.
        EXPECT_EQ(parsed.request->timeStep, c.step);
    }
}

}  // namespace
}  // namespace verlanto

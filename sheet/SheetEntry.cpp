#include "sheet/SheetEntry.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "datasource/OleDateTime.h"

namespace verlanto {

namespace {

using Kind = PatternToken::Kind;

// A sheet keeps 15 significant digits and no number beyond these bounds; a text that
// needs more would show other digits than were typed.
constexpr int kSignificantDigits = 15;
constexpr double kLargestNumber = 9.99999999999999e307;
constexpr double kSmallestNumber = 2.2250738585072014e-308;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t DigitRun(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && IsDigit(text[end])) ++end;
    return end - pos;
}

// Numbers in the one form a sheet shows them again unchanged: an optional "-", an integer
// part without leading zeros, optionally the decimal separator and digits, optionally "E",
// an optional "-" and the exponent (then the integer part is one digit other than zero).
bool ReadNumber(std::string_view text, std::string_view separator, SheetEntry& entry) {
    std::size_t pos = 0;
    const bool negative = text[0] == '-';
    if (negative) ++pos;
    const std::size_t integerStart = pos;
    const std::size_t integerDigits = DigitRun(text, pos);
    if (integerDigits == 0) return false;
    if (integerDigits > 1 && text[integerStart] == '0') return false;
    pos += integerDigits;

    std::size_t fractionStart = pos;
    std::size_t fractionDigits = 0;
    if (!separator.empty() && text.substr(pos).starts_with(separator)) {
        fractionStart = pos + separator.size();
        fractionDigits = DigitRun(text, fractionStart);
        if (fractionDigits == 0) return false;
        pos = fractionStart + fractionDigits;
    }

    bool scientific = false;
    if (pos < text.size() && text[pos] == 'E') {
        scientific = true;
        if (integerDigits != 1 || text[integerStart] == '0') return false;
        ++pos;
        if (pos < text.size() && text[pos] == '-') ++pos;
        const std::size_t exponentDigits = DigitRun(text, pos);
        if (exponentDigits == 0 || (exponentDigits > 1 && text[pos] == '0')) return false;
        pos += exponentDigits;
    }
    if (pos != text.size()) return false;

    std::size_t significant = integerDigits + fractionDigits;
    if (text[integerStart] == '0') {
        // "0,00123": the leading zeros of the fraction carry no digits of the value.
        std::size_t zeros = 0;
        while (zeros < fractionDigits && text[fractionStart + zeros] == '0') ++zeros;
        significant = zeros == fractionDigits ? 1 : fractionDigits - zeros;
    }
    if (significant > kSignificantDigits) return false;

    // The same number with a full stop, for from_chars; long texts are all zeros and
    // exponent, and not worth a buffer of their own.
    char ascii[64];
    if (text.size() >= sizeof ascii) return false;
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == integerStart + integerDigits && fractionDigits > 0) {
            ascii[length++] = '.';
            i += separator.size();
        } else {
            ascii[length++] = text[i++];
        }
    }
    double value = 0.0;
    const auto parsed = std::from_chars(ascii, ascii + length, value);
    if (parsed.ec != std::errc() || parsed.ptr != ascii + length) return false;
    const double magnitude = std::fabs(value);
    if (!std::isfinite(value) || magnitude > kLargestNumber) return false;
    if (value == 0.0 ? negative : magnitude < kSmallestNumber) return false;

    entry.kind = SheetEntry::Kind::Number;
    entry.value = value;
    entry.decimals = static_cast<int>(fractionDigits);
    entry.scientific = scientific;
    return true;
}

struct DateFields {
    int year = -1, month = -1, day = -1;
    int hour = 0, minute = 0, second = 0;
    int halfDay = -1;  // 0 morning, 1 afternoon, -1 no marker
};

// Reads the digits of one field as the grid writes them: one letter gives the number
// without leading zero, two or more give two digits (a long year four).
bool ReadField(std::string_view text, std::size_t& pos, const PatternToken& token, int& value) {
    std::size_t width = 0;
    const std::size_t available = DigitRun(text, pos);
    if (token.kind == Kind::Year) {
        width = token.count <= 2 ? 2 : 4;
        if (available < width) return false;
    } else if (token.count > 1) {
        width = 2;
        if (available < width) return false;
    } else {
        if (available == 0) return false;
        width = (available >= 2 && text[pos] != '0') ? 2 : 1;
    }
    int number = 0;
    for (std::size_t i = 0; i < width; ++i) number = number * 10 + (text[pos + i] - '0');
    pos += width;
    // Two-digit years as a sheet completes them: 00 to 29 this century, 30 to 99 the last.
    if (token.kind == Kind::Year && width == 2) number += number < 30 ? 2000 : 1900;
    value = number;
    return true;
}

bool MatchPattern(const std::vector<PatternToken>& tokens, std::string_view text, std::size_t& pos,
                  DateFields& fields) {
    for (const auto& token : tokens) {
        switch (token.kind) {
            case Kind::Literal:
                if (!text.substr(pos).starts_with(token.text)) return false;
                pos += token.text.size();
                break;
            case Kind::AmPm:
                if (text.substr(pos).starts_with(token.text)) {
                    fields.halfDay = 0;
                    pos += token.text.size();
                } else if (text.substr(pos).starts_with(token.pmText)) {
                    fields.halfDay = 1;
                    pos += token.pmText.size();
                } else {
                    return false;
                }
                break;
            case Kind::Day:
                if (!ReadField(text, pos, token, fields.day)) return false;
                break;
            case Kind::Month:
                if (!ReadField(text, pos, token, fields.month)) return false;
                break;
            case Kind::Year:
                if (!ReadField(text, pos, token, fields.year)) return false;
                break;
            case Kind::Hour24:
            case Kind::Hour:
                if (!ReadField(text, pos, token, fields.hour)) return false;
                break;
            case Kind::Minute:
                if (!ReadField(text, pos, token, fields.minute)) return false;
                break;
            case Kind::Second:
                if (!ReadField(text, pos, token, fields.second)) return false;
                break;
        }
    }
    return true;
}

bool HasField(const std::vector<PatternToken>& tokens, Kind kind) {
    for (const auto& token : tokens) {
        if (token.kind == kind) return true;
    }
    return false;
}

// Whether the day exists in its month: a day past the month's end would carry into the next.
bool IsCalendarDate(int year, int month, int day) {
    int y = 0, m = 0, d = 0;
    CivilFromDays(DaysFromCivil(year, month, day), y, m, d);
    return y == year && m == month && d == day;
}

bool IsMinuteCode(const std::vector<PatternToken>& tokens, std::size_t index) {
    // A sheet reads "m" as minutes right after an hour or right before seconds (literals
    // in between do not count), and as the month everywhere else.
    for (std::size_t i = index; i-- > 0;) {
        if (tokens[i].kind == Kind::Literal) continue;
        if (tokens[i].kind == Kind::Hour || tokens[i].kind == Kind::Hour24) return true;
        break;
    }
    for (std::size_t i = index + 1; i < tokens.size(); ++i) {
        if (tokens[i].kind == Kind::Literal) continue;
        return tokens[i].kind == Kind::Second;
    }
    return false;
}

void AppendLiteral(std::string& code, const std::string& text) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool ascii = static_cast<unsigned char>(c) < 0x80;
        if (ascii && quoted) {
            code += '"';
            quoted = false;
        }
        if (c == ' ' || c == '-' || c == ':') {
            // Shown as they stand; ":" stays bare so that a sheet still reads the "mm"
            // after "hh:" as minutes.
            code += c;
        } else if (ascii) {
            code += '\\';
            code += c;
        } else {
            if (!quoted) code += '"';
            quoted = true;
            code += c;
        }
    }
    if (quoted) code += '"';
}

std::string FormatCode(const std::vector<PatternToken>& tokens) {
    const bool halfDay = HasField(tokens, Kind::AmPm);
    // A sheet has no 24-hour field beside a half-day marker.
    if (halfDay && HasField(tokens, Kind::Hour24)) return {};
    std::string code;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto& token = tokens[i];
        const bool two = token.count > 1;
        switch (token.kind) {
            case Kind::Literal:
                AppendLiteral(code, token.text);
                break;
            case Kind::Day:
                code += two ? "dd" : "d";
                break;
            case Kind::Month:
                if (IsMinuteCode(tokens, i)) return {};
                code += two ? "mm" : "m";
                break;
            case Kind::Minute:
                if (!IsMinuteCode(tokens, i)) return {};
                code += two ? "mm" : "m";
                break;
            case Kind::Year:
                code += token.count <= 2 ? "yy" : "yyyy";
                break;
            case Kind::Hour24:
            case Kind::Hour:
                code += two ? "hh" : "h";
                break;
            case Kind::Second:
                code += two ? "ss" : "s";
                break;
            case Kind::AmPm:
                if (token.text == "am") {
                    code += "am/pm";
                } else if (token.text == "A") {
                    code += "A/P";
                } else if (token.text == "a") {
                    code += "a/p";
                } else {
                    code += "AM/PM";
                }
                break;
        }
    }
    return code;
}

}  // namespace

std::string NumberFormatCode(int decimals, bool scientific) {
    std::string code = "0";
    if (decimals > 0) {
        code += '.';
        code.append(static_cast<std::size_t>(decimals), '0');
    }
    if (scientific) code += "E-0";
    return code;
}

std::string DateFormatCode(std::string_view regionalPattern) {
    return FormatCode(TokenizePattern(regionalPattern));
}

std::optional<double> SheetSerialDate(int year, int month, int day, int hour, int minute,
                                      int second) {
    if (year < 1900 || year > 9999) return std::nullopt;
    long long days = DaysFromCivil(year, month, day);
    if (days < 61) --days;  // before 1 March 1900
    return static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

struct SheetEntryReader::Compiled {
    std::string decimalSeparator;
    std::vector<PatternToken> date;
    std::vector<PatternToken> time;
    bool datesShown = false;  // the date pattern names day, month and year, and a sheet can show it
    bool timesShown = false;
    bool twelveHour = false;
    std::string dateFormat;
    std::string dateTimeFormat;
};

SheetEntryReader::SheetEntryReader(const RegionalSettings& settings)
    : compiled_(std::make_unique<Compiled>()) {
    Compiled& c = *compiled_;
    c.decimalSeparator = settings.decimalSeparator;
    c.date = TokenizePattern(settings.shortDateFormat);
    c.time = TokenizePattern(settings.longTimeFormat);
    c.twelveHour = HasField(c.time, Kind::AmPm);
    c.dateFormat = FormatCode(c.date);
    std::vector<PatternToken> both = c.date;
    PatternToken blank;
    blank.text = " ";
    both.push_back(blank);
    both.insert(both.end(), c.time.begin(), c.time.end());
    c.dateTimeFormat = FormatCode(both);
    // Without the year (or day, or month) a sheet would complete the date from today.
    c.datesShown = !c.dateFormat.empty() && HasField(c.date, Kind::Day) &&
                   HasField(c.date, Kind::Month) && HasField(c.date, Kind::Year);
    c.timesShown = c.datesShown && !c.dateTimeFormat.empty();
}

SheetEntryReader::~SheetEntryReader() = default;

const std::string& SheetEntryReader::DateFormat() const { return compiled_->dateFormat; }
const std::string& SheetEntryReader::DateTimeFormat() const { return compiled_->dateTimeFormat; }

SheetEntry SheetEntryReader::Read(std::string_view text) const {
    SheetEntry entry;
    if (text.empty()) {
        entry.kind = SheetEntry::Kind::Empty;
        return entry;
    }
    const Compiled& c = *compiled_;
    if ((IsDigit(text[0]) || text[0] == '-') && ReadNumber(text, c.decimalSeparator, entry)) {
        return entry;
    }
    if (!c.datesShown) return entry;

    DateFields fields;
    std::size_t pos = 0;
    if (!MatchPattern(c.date, text, pos, fields)) return entry;
    bool withTime = false;
    if (pos < text.size()) {
        if (!c.timesShown || text[pos] != ' ') return entry;
        ++pos;
        if (!MatchPattern(c.time, text, pos, fields) || pos != text.size()) return entry;
        withTime = true;
    }
    if (fields.month < 1 || fields.month > 12 || fields.day < 1 || fields.year < 0 ||
        !IsCalendarDate(fields.year, fields.month, fields.day)) {
        return entry;
    }
    if (c.twelveHour && withTime) {
        if (fields.hour < 1 || fields.hour > 12 || fields.halfDay < 0) return entry;
        fields.hour = fields.hour % 12 + (fields.halfDay == 1 ? 12 : 0);
    }
    if (fields.hour > 23 || fields.minute > 59 || fields.second > 59) return entry;
    const auto serial = SheetSerialDate(fields.year, fields.month, fields.day, fields.hour,
                                        fields.minute, fields.second);
    if (!serial) return entry;
    entry.kind = SheetEntry::Kind::DateTime;
    entry.value = *serial;
    entry.withTime = withTime;
    return entry;
}

}  // namespace verlanto

#include "platform/Regional.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace verlanto {

namespace {

using Kind = PatternToken::Kind;

RegionalSettings& CurrentSettings() {
    static RegionalSettings settings = ReadRegionalFromLocale();
    return settings;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Kind FieldKind(char letter, bool& isField) {
    isField = true;
    switch (letter) {
        case 'd':
            return Kind::Day;
        case 'M':
            return Kind::Month;
        case 'y':
            return Kind::Year;
        case 'H':
            return Kind::Hour24;
        case 'h':
            return Kind::Hour;
        case 'm':
            return Kind::Minute;
        case 's':
            return Kind::Second;
        default:
            isField = false;
            return Kind::Literal;
    }
}

struct MarkerForm {
    std::string_view form, am, pm;
};
// Longest forms first, so that "AM/PM" is not read as "A" and "M/PM".
constexpr MarkerForm kMarkers[] = {
    {"AM/PM", "AM", "PM"}, {"am/pm", "am", "pm"}, {"A/P", "A", "P"},  {"a/p", "a", "p"},
    {"AP", "AM", "PM"},    {"ap", "am", "pm"},    {"tt", "AM", "PM"},
};

// Length in bytes of the UTF-8 character that starts with `lead` (1 for stray bytes).
std::size_t Utf8Length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The first character that is no letter in the literal text between the field that
// starts at `first` and the next field; empty when there is none.
std::string SeparatorAfter(const std::vector<PatternToken>& tokens, std::size_t first) {
    for (std::size_t i = first + 1; i < tokens.size() && tokens[i].kind == Kind::Literal; ++i) {
        const std::string& text = tokens[i].text;
        for (std::size_t pos = 0; pos < text.size(); ++pos) {
            if (IsAsciiLetter(text[pos])) continue;
            const std::size_t length =
                std::min(Utf8Length(static_cast<unsigned char>(text[pos])), text.size() - pos);
            return text.substr(pos, length);
        }
    }
    return {};
}

std::string FirstSeparator(std::string_view pattern, std::initializer_list<Kind> fields) {
    const auto tokens = TokenizePattern(pattern);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        for (Kind field : fields) {
            if (tokens[i].kind == field) return SeparatorAfter(tokens, i);
        }
    }
    return {};
}

// The time separator is the text between hours and minutes, and between minutes and
// seconds as well when the format shows seconds. Formats that name the units instead
// (Japanese "HH時mm分ss秒") have none, and keep ":".
std::string TimeSeparator(std::string_view pattern) {
    const auto tokens = TokenizePattern(pattern);
    std::vector<std::size_t> fields;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != Kind::Literal) fields.push_back(i);
    }
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const Kind kind = tokens[fields[f]].kind;
        if (kind != Kind::Hour24 && kind != Kind::Hour) continue;
        std::string separator = SeparatorAfter(tokens, fields[f]);
        const bool seconds = f + 2 < fields.size() && tokens[fields[f + 2]].kind == Kind::Second;
        if (seconds && SeparatorAfter(tokens, fields[f + 1]) != separator) return {};
        return separator;
    }
    return {};
}

// The locale formats that strftime conversions such as %x, %X and %r refer to.
struct PosixFormats {
    std::string_view date, time, timeAmPm;
};

// Writes a pattern, quoting the letters that strftime text holds literally so that they
// are not read as fields.
class PatternWriter {
  public:
    void Field(std::string_view letters) {
        CloseQuote();
        out_ += letters;
    }
    void Literal(char c) {
        if (c == '\'') {
            out_ += "''";
        } else if (IsAsciiLetter(c)) {
            if (!quoted_) out_ += '\'';
            quoted_ = true;
            out_ += c;
        } else {
            CloseQuote();
            out_ += c;
        }
    }
    std::string Finish() {
        CloseQuote();
        // Conversions that patterns cannot show (weekday, time zone) are dropped and
        // may leave blanks at the ends.
        const auto first = out_.find_first_not_of(' ');
        if (first == std::string::npos) return {};
        return out_.substr(first, out_.find_last_not_of(' ') - first + 1);
    }

  private:
    void CloseQuote() {
        if (quoted_) out_ += '\'';
        quoted_ = false;
    }
    std::string out_;
    bool quoted_ = false;
};

// Conversions that become a field: the pattern letters, and those for the "-" and "_"
// flags that drop the leading zero (the same where the conversion has no zero to drop).
struct FieldConversion {
    char conversion;
    std::string_view padded, unpadded;
};
constexpr FieldConversion kFieldConversions[] = {
    {'d', "dd", "d"},
    {'e', "d", "d"},
    {'m', "MM", "M"},
    // Patterns show no month names; the number keeps the date complete.
    {'b', "MM", "MM"},
    {'B', "MM", "MM"},
    {'h', "MM", "MM"},
    {'Y', "yyyy", "yyyy"},
    {'G', "yyyy", "yyyy"},
    {'y', "yy", "yy"},
    {'g', "yy", "yy"},
    {'H', "HH", "H"},
    {'k', "H", "H"},
    {'I', "hh", "h"},
    {'l', "h", "h"},
    {'M', "mm", "m"},
    {'S', "ss", "s"},
    {'p', "AP", "AP"},
    {'P', "ap", "ap"},
    {'D', "MM/dd/yy", "MM/dd/yy"},
    {'F', "yyyy-MM-dd", "yyyy-MM-dd"},
    {'T', "HH:mm:ss", "HH:mm:ss"},
    {'R', "HH:mm", "HH:mm"},
};

void ConvertStrftime(std::string_view format, const PosixFormats& formats, PatternWriter& out,
                     int depth) {
    // Locale formats may refer to each other (%r in T_FMT); a cycle must not recurse forever.
    if (depth > 3) return;
    auto nested = [&](std::string_view inner, std::string_view fallback) {
        ConvertStrftime(inner.empty() ? fallback : inner, formats, out, depth + 1);
    };
    for (std::size_t pos = 0; pos < format.size(); ++pos) {
        if (format[pos] != '%' || pos + 1 == format.size()) {
            out.Literal(format[pos]);
            continue;
        }
        ++pos;
        // GNU flags and width, and the E and O modifiers for alternative numerals.
        bool unpadded = false;
        while (pos < format.size() &&
               (format[pos] == '-' || format[pos] == '_' || format[pos] == '0' ||
                format[pos] == '^' || format[pos] == '#' ||
                (format[pos] >= '1' && format[pos] <= '9'))) {
            if (format[pos] == '-' || format[pos] == '_') unpadded = true;
            ++pos;
        }
        while (pos < format.size() && (format[pos] == 'E' || format[pos] == 'O')) ++pos;
        if (pos == format.size()) break;
        const auto field =
            std::find_if(std::begin(kFieldConversions), std::end(kFieldConversions),
                         [&](const FieldConversion& f) { return f.conversion == format[pos]; });
        if (field != std::end(kFieldConversions)) {
            out.Field(unpadded ? field->unpadded : field->padded);
            continue;
        }
        switch (format[pos]) {
            case 'r':
                nested(formats.timeAmPm, "%I:%M:%S %p");
                break;
            case 'x':
                nested(formats.date, "%m/%d/%y");
                break;
            case 'X':
                nested(formats.time, "%H:%M:%S");
                break;
            case 'c':
                nested(formats.date, "%m/%d/%y");
                out.Literal(' ');
                nested(formats.time, "%H:%M:%S");
                break;
            case 'n':
            case 't':
                out.Literal(' ');
                break;
            case '%':
                out.Literal('%');
                break;
            default:
                break;  // weekday, time zone, week numbers: nothing a pattern shows
        }
    }
}

std::string PatternFromStrftime(std::string_view format, const PosixFormats& formats) {
    PatternWriter out;
    ConvertStrftime(format, formats, out, 0);
    return out.Finish();
}

}  // namespace

std::vector<PatternToken> TokenizePattern(std::string_view pattern) {
    std::vector<PatternToken> tokens;
    auto literal = [&tokens]() -> std::string& {
        if (tokens.empty() || tokens.back().kind != Kind::Literal) tokens.emplace_back();
        return tokens.back().text;
    };
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const char c = pattern[pos];
        if (c == '\'') {
            if (pos + 1 < pattern.size() && pattern[pos + 1] == '\'') {
                literal() += '\'';
                pos += 2;
                continue;
            }
            // Quoted text up to the closing quote (or the end); "''" inside is a quote.
            ++pos;
            std::string& text = literal();
            while (pos < pattern.size()) {
                if (pattern[pos] == '\'') {
                    if (pos + 1 < pattern.size() && pattern[pos + 1] == '\'') {
                        text += '\'';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                text += pattern[pos++];
            }
            continue;
        }
        bool isMarker = false;
        for (const auto& marker : kMarkers) {
            if (pattern.substr(pos, marker.form.size()) == marker.form) {
                PatternToken token;
                token.kind = Kind::AmPm;
                token.text = marker.am;
                token.pmText = marker.pm;
                tokens.push_back(std::move(token));
                pos += marker.form.size();
                isMarker = true;
                break;
            }
        }
        if (isMarker) continue;
        bool isField = false;
        const Kind kind = FieldKind(c, isField);
        if (!isField) {
            literal() += c;
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < pattern.size() && pattern[end] == c) ++end;
        PatternToken token;
        token.kind = kind;
        token.count = static_cast<int>(end - pos);
        tokens.push_back(std::move(token));
        pos = end;
    }
    return tokens;
}

const RegionalSettings& Regional() { return CurrentSettings(); }

RegionalSettings SetRegional(const RegionalSettings& settings) {
    return std::exchange(CurrentSettings(), settings);
}

RegionalSettings RegionalFromPosixFormats(std::string_view dateFormat, std::string_view timeFormat,
                                          std::string_view timeAmPmFormat, std::string_view radix) {
    const PosixFormats formats{dateFormat, timeFormat, timeAmPmFormat};
    RegionalSettings settings;
    if (auto date = PatternFromStrftime(dateFormat, formats); !date.empty()) {
        settings.shortDateFormat = std::move(date);
    }
    if (auto time = PatternFromStrftime(timeFormat, formats); !time.empty()) {
        settings.longTimeFormat = std::move(time);
    }
    if (auto separator =
            FirstSeparator(settings.shortDateFormat, {Kind::Day, Kind::Month, Kind::Year});
        !separator.empty()) {
        settings.dateSeparator = std::move(separator);
    }
    if (auto separator = TimeSeparator(settings.longTimeFormat); !separator.empty()) {
        settings.timeSeparator = std::move(separator);
    }
    if (!radix.empty()) settings.decimalSeparator = std::string(radix);
    return settings;
}

}  // namespace verlanto

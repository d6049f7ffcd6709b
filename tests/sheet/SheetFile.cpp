/*
 * Reads a workbook's zip back into cells and works out the text a sheet would show for each of
 * them. ReadSheetFile loads the styles and the shared strings first, because the cells refer to
 * both by index and these are resolved while the sheet's XML is walked once. On the way
 * NumberCheck gathers numbers that break the file format's grammar, and its Finish reports them
 * together after the walk. ShownText then takes a cell's number format code and renders the value
 * as a date or as a number. Failures come out as exceptions, so a damaged workbook cannot pass for
 * an empty one.
 */
#include "tests/sheet/SheetFile.h"

#include <minizip/unzip.h>

#include <QByteArray>
#include <QXmlStreamReader>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>

#include "datasource/OleDateTime.h"

namespace verlanto {

namespace {

// Lets unique_ptr close the zip on each way out, including the many throws below.
struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

ZipHandle OpenZip(const std::string& path) {
    // When the file cannot be opened the handle is null, and unique_ptr does not call its deleter
    // for null.
    ZipHandle zip(unzOpen64(path.c_str()));
    if (!zip) throw std::runtime_error(path + " is no zip file");
    return zip;
}

// The entry's bytes; nothing when the entry does not exist.
bool ReadEntry(void* zip, const char* name, QByteArray& out) {
    // The 1 asks for a case-sensitive match of the name. On false, `out` is left as it was.
    if (unzLocateFile(zip, name, 1) != UNZ_OK) return false;
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        throw std::runtime_error(std::string("cannot open ") + name);
    out.clear();
    char buffer[65536];
    // The read gives the number of bytes, 0 at the end and a negative value on an error. The loop
    // stops for both of the latter, so the sign is looked at afterwards.
    int read = 0;
    while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) out.append(buffer, read);
    // Closing is also where minizip reports a wrong checksum, once the entry was read to its end,
    // so the result matters. It comes before the throw so that the entry does not stay open.
    const int closed = unzCloseCurrentFile(zip);
    if (read < 0 || closed != UNZ_OK) throw std::runtime_error(std::string("cannot read ") + name);
    return true;
}

// For the parts a workbook must have; an optional part is asked for with ReadEntry itself.
QByteArray Entry(void* zip, const char* name) {
    QByteArray bytes;
    if (!ReadEntry(zip, name, bytes)) throw std::runtime_error(std::string("no entry ") + name);
    return bytes;
}

// QXmlStreamReader does not throw, and atEnd() is true after an error as well. A loop over a
// broken part therefore ends as if the part were complete, and this check has to follow it.
void Check(const QXmlStreamReader& xml, const char* what) {
    if (xml.hasError()) {
        throw std::runtime_error(std::string(what) + ": " + xml.errorString().toStdString());
    }
}

// A missing attribute gives an empty string, the same as an empty one. Callers test for that, or
// let std::stoi throw on it.
std::string Attribute(const QXmlStreamReader& xml, const char* name) {
    return xml.attributes().value(QLatin1String(name)).toString().toStdString();
}

// --- numbers as the file format writes them ---

bool Digits(std::string_view text, std::size_t& pos) {
    // Moves `pos` past a run of digits and tells whether there was at least one. Comparing the
    // characters directly keeps the locale out of it.
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    return pos > start;
}

// The lexical form of the schema's numbers, whatever the reader's locale: an optional
// sign, digits with an optional full stop and fraction, an optional exponent. A decimal
// comma, a group separator or a blank makes the number invalid, as a strict reader
// takes it.
std::optional<double> FileNumber(std::string_view text) {
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
    const bool integer = Digits(text, pos);
    bool fraction = false;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        fraction = Digits(text, pos);
    }
    // One side of the full stop is enough: "5." and ".5" pass, "." and "-" do not.
    if (!integer && !fraction) return std::nullopt;
    if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
        if (!Digits(text, pos)) return std::nullopt;
    }
    // Whatever is left over makes the number invalid: "1,5" stops at the comma with `pos` at 1 of
    // 3.
    if (pos != text.size()) return std::nullopt;
    // from_chars takes a leading minus but no plus, so the plus is stepped over. text[0] exists
    // here, as an empty text has already failed for want of digits.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    double value = 0.0;
    const auto parsed = std::from_chars(first, text.data() + text.size(), value);
    // The grammar does not limit the size: "1E999" is well formed, but from_chars reports it as
    // out of range and it counts as invalid.
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// Attributes the schema types as numbers, in the parts this program's workbooks have.
struct NumericAttribute {
    const char* element;
    const char* attribute;
};
// An attribute without a row here goes unchecked, apart from "count", which Attributes looks for
// on its own. When the workbooks gain a numeric attribute, it needs a row.
constexpr NumericAttribute kNumericAttributes[] = {
    // sheet1.xml
    {"sheetView", "workbookViewId"},
    {"pane", "xSplit"},
    {"pane", "ySplit"},
    {"sheetFormatPr", "baseColWidth"},
    {"sheetFormatPr", "defaultColWidth"},
    {"sheetFormatPr", "defaultRowHeight"},
    {"col", "min"},
    {"col", "max"},
    {"col", "width"},
    {"col", "style"},
    {"row", "r"},
    {"row", "ht"},
    {"row", "s"},
    {"c", "s"},
    {"pageMargins", "left"},
    {"pageMargins", "right"},
    {"pageMargins", "top"},
    {"pageMargins", "bottom"},
    {"pageMargins", "header"},
    {"pageMargins", "footer"},
    // styles.xml
    {"numFmt", "numFmtId"},
    {"sz", "val"},
    {"color", "theme"},
    {"color", "tint"},
    {"family", "val"},
    {"xf", "numFmtId"},
    {"xf", "fontId"},
    {"xf", "fillId"},
    {"xf", "borderId"},
    {"xf", "xfId"},
    {"cellStyle", "xfId"},
    {"cellStyle", "builtinId"},
};

// Collects the numbers of a part that a strict reader would refuse.
class NumberCheck {
  public:
    explicit NumberCheck(std::string part) : part_(std::move(part)) {}

    // Every numeric attribute of the element now read.
    void Attributes(const QXmlStreamReader& xml) {
        // The reader must stand on a start element, and nothing may have moved it on since.
        const auto element = xml.name();
        for (const auto& numeric : kNumericAttributes) {
            // No early exit after a match, because one element can have several rows, as "col" has
            // four.
            if (element != QLatin1String(numeric.element)) continue;
            const auto value = xml.attributes().value(QLatin1String(numeric.attribute));
            // An absent attribute comes back null; it is neither checked nor counted.
            if (value.isNull()) continue;
            Value(std::string(numeric.attribute) + " of <" + numeric.element + ">",
                  value.toString().toStdString());
        }
        // Looked up on whatever element is being read, so elements with a count need no rows in
        // the table.
        const auto count = xml.attributes().value(QLatin1String("count"));
        if (!count.isNull()) {
            Value("count of <" + element.toString().toStdString() + ">",
                  count.toString().toStdString());
        }
    }

    // `what` names the kind of number, `where` the place of this one.
    double Value(const std::string& what, const std::string& text, const std::string& where = "") {
        ++checked_;
        const auto value = FileNumber(text);
        if (value) return *value;
        ++invalid_;
        // insert() reports true for the first of its kind only. A hundred bad column widths thus
        // give one example in the message, though `invalid_` counts them all.
        if (kinds_.insert(what).second) {
            examples_ += (examples_.empty() ? "" : ", ") + what + where + " \"" + text + "\"";
        }
        // Reading goes on with 0 so that the message can cover the whole part. The caller must
        // call Finish, or the bad number stays unnoticed.
        return 0.0;
    }

    // Throws when any number was invalid.
    void Finish() const {
        // Also passes when no number was checked at all; Checked() tells the two apart.
        if (invalid_ == 0) return;
        throw std::runtime_error(part_ + ": " + std::to_string(invalid_) + " of " +
                                 std::to_string(checked_) +
                                 " numbers are not written as the file format writes numbers, "
                                 "e.g. " +
                                 examples_);
    }

    std::size_t Checked() const { return checked_; }

  private:
    std::string part_;
    std::size_t checked_ = 0;
    std::size_t invalid_ = 0;
    std::set<std::string> kinds_;  // of the invalid numbers, one example each
    std::string examples_;
};

// "_xHHHH_" stands for the character HHHH, as a sheet reads it.
std::string DecodeEscapes(const std::string& text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        // The whole form has seven characters, so the closing underscore at pos + 6 must still lie
        // inside the text.
        if (text.compare(pos, 2, "_x") == 0 && pos + 6 < text.size() && text[pos + 6] == '_') {
            unsigned code = 0;
            bool hex = true;
            for (std::size_t i = pos + 2; i < pos + 6; ++i) {
                const char c = text[i];
                code *= 16;
                if (c >= '0' && c <= '9')
                    code += c - '0';
                else if (c >= 'A' && c <= 'F')
                    code += c - 'A' + 10;
                else if (c >= 'a' && c <= 'f')
                    code += c - 'a' + 10;
                else
                    hex = false;
            }
            if (hex) {
                // Four hex digits fit one QChar, and the result is appended as UTF-8: 00E9 becomes
                // two bytes.
                out += QString(QChar(code)).toStdString();
                // Skips the whole form, so a decoded character is not read again as the start of
                // another. "_x005F_x000D_" gives "_" and then the plain rest, which is the literal
                // text "_x000D_".
                pos += 7;
                continue;
            }
        }
        // Copying byte by byte leaves UTF-8 sequences intact.
        out += text[pos++];
    }
    return out;
}

// Number format of each cell style, by style index.
std::vector<std::string> StyleFormats(const QByteArray& styles) {
    // Built-in formats have no numFmt element in the part, so those known here are listed. The
    // part's own formats are added as they are met, and an id in neither group throws.
    std::map<int, std::string> codes = {
        {0, "General"}, {1, "0"}, {2, "0.00"}, {11, "0.00E+00"}, {49, "@"}};
    std::vector<std::string> formats;
    QXmlStreamReader xml(styles);
    NumberCheck numbers("styles.xml");
    // xf elements also stand under cellStyleXfs. Counting those would shift the indices by which
    // the cells refer to their styles.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) numbers.Attributes(xml);
        if (xml.isStartElement() && xml.name() == QLatin1String("numFmt")) {
            // One pass is enough because numFmts precedes cellXfs in the schema's order; each code
            // is known before an xf asks for it.
            codes[std::stoi(Attribute(xml, "numFmtId"))] = Attribute(xml, "formatCode");
        } else if (xml.isStartElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = true;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        } else if (inCellXfs && xml.isStartElement() && xml.name() == QLatin1String("xf")) {
            const int id = std::stoi(Attribute(xml, "numFmtId"));
            // Has to come before codes[id], which would add an empty code for an unknown id.
            if (!codes.count(id))
                throw std::runtime_error("unknown number format " + std::to_string(id));
            // The position is the style index: the third xf becomes formats[2], which a cell with
            // s="2" uses.
            formats.push_back(codes[id]);
        }
    }
    // Before Finish, so that a part broken off in the middle is reported as broken XML and not by
    // its numbers.
    Check(xml, "styles.xml");
    numbers.Finish();
    return formats;
}

std::vector<std::string> SharedStrings(const QByteArray& bytes) {
    std::vector<std::string> strings;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        // One string for each si, even without text, as the cells count them by position.
        if (xml.isStartElement() && xml.name() == QLatin1String("si")) strings.emplace_back();
        if (xml.isStartElement() && xml.name() == QLatin1String("t")) {
            // Appends, because rich text splits one string into several t elements. Escapes stay
            // as they are here; ReadSheetFile decodes them with the cell.
            strings.back() += xml.readElementText().toStdString();
        }
    }
    Check(xml, "sharedStrings.xml");
    return strings;
}

// --- what a sheet shows ---

struct FormatToken {
    // The tokenizer takes each run of "m" for a Month at first and turns some into Minute once the
    // neighbours are known.
    enum class Kind { Literal, Day, Month, Year, Hour, Minute, Second, AmPm } kind;
    // How often the letter was repeated; 0 for literals and markers.
    int count = 0;
    std::string text;  // literal, or the marker form ("AM/PM", "a/p")
};

// For "hh:mm" this gives Hour 2, the literal ":" and Minute 2.
std::vector<FormatToken> TokenizeDateCode(const std::string& code) {
    std::vector<FormatToken> tokens;
    // Adds to the literal before it, if there is one, so neighbouring literal pieces make one
    // token.
    auto literal = [&](const std::string& text) {
        if (tokens.empty() || tokens.back().kind != FormatToken::Kind::Literal) {
            tokens.push_back({FormatToken::Kind::Literal, 0, ""});
        }
        tokens.back().text += text;
    };
    for (std::size_t pos = 0; pos < code.size();) {
        const char c = code[pos];
        if (c == '\\') {
            // A backslash covers one character, not one byte. The lead byte of the UTF-8 sequence
            // tells its length: 0xE5 means three bytes.
            std::size_t length = 1;
            const auto lead = static_cast<unsigned char>(code[pos + 1]);
            if (lead >= 0xF0)
                length = 4;
            else if (lead >= 0xE0)
                length = 3;
            else if (lead >= 0xC0)
                length = 2;
            literal(code.substr(pos + 1, length));
            pos += 1 + length;
            continue;
        }
        if (c == '"') {
            const std::size_t end = code.find('"', pos + 1);
            literal(code.substr(pos + 1, end - pos - 1));
            pos = end + 1;
            continue;
        }
        bool marker = false;
        // Must come before the letters are looked at, or the "M" in "AM/PM" would be taken for a
        // month. The form is kept as written, since its two halves are what gets shown.
        for (const char* form : {"AM/PM", "am/pm", "A/P", "a/p"}) {
            if (code.compare(pos, std::strlen(form), form) == 0) {
                tokens.push_back({FormatToken::Kind::AmPm, 0, form});
                pos += std::strlen(form);
                marker = true;
                break;
            }
        }
        if (marker) continue;
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        FormatToken::Kind kind;
        switch (lower) {
            case 'd':
                kind = FormatToken::Kind::Day;
                break;
            case 'm':
                kind = FormatToken::Kind::Month;
                break;
            case 'y':
                kind = FormatToken::Kind::Year;
                break;
            case 'h':
                kind = FormatToken::Kind::Hour;
                break;
            case 's':
                kind = FormatToken::Kind::Second;
                break;
            default:
                // Characters such as "-" and ":" stand for themselves. The `continue` below
                // belongs to the outer loop, so no field token is made.
                literal(std::string(1, c));
                ++pos;
                continue;
        }
        std::size_t end = pos;
        while (end < code.size() && std::tolower(static_cast<unsigned char>(code[end])) == lower)
            ++end;
        tokens.push_back({kind, static_cast<int>(end - pos), ""});
        pos = end;
    }
    // "m" right after an hour or right before seconds is the minute.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != FormatToken::Kind::Month) continue;
        bool minute = false;
        // Literals are passed over and the nearest field decides. Starting with `j-- > 0` keeps
        // the unsigned index from wrapping when `i` is 0.
        for (std::size_t j = i; j-- > 0;) {
            if (tokens[j].kind == FormatToken::Kind::Literal) continue;
            minute = tokens[j].kind == FormatToken::Kind::Hour;
            break;
        }
        // Tried when the field before was no hour: in "mm:ss" nothing precedes the "mm", but the
        // seconds after it make it a minute.
        for (std::size_t j = i + 1; !minute && j < tokens.size(); ++j) {
            if (tokens[j].kind == FormatToken::Kind::Literal) continue;
            minute = tokens[j].kind == FormatToken::Kind::Second;
            break;
        }
        if (minute) tokens[i].kind = FormatToken::Kind::Minute;
    }
    return tokens;
}

std::string Padded(int value, int count) {
    char text[16];
    // The 2 is a least width, not a limit: 5 becomes "05", while the year 2004 keeps its four
    // digits.
    std::snprintf(text, sizeof text, count >= 2 ? "%02d" : "%d", value);
    return text;
}

std::string ShownDate(double serial, const std::string& code) {
    const auto tokens = TokenizeDateCode(code);
    bool twelveHour = false;
    // The marker usually follows the hour, so the whole code is searched before anything is
    // written.
    for (const auto& token : tokens) twelveHour |= token.kind == FormatToken::Kind::AmPm;
    // The sheet counts a 29 February 1900; OLE dates do not.
    const DateTimeParts parts = DecodeOleDate(serial < 61 ? serial + 1 : serial);
    std::string out;
    for (const auto& token : tokens) {
        switch (token.kind) {
            case FormatToken::Kind::Literal:
                out += token.text;
                break;
            case FormatToken::Kind::Day:
                out += Padded(parts.day, token.count);
                break;
            case FormatToken::Kind::Month:
                out += Padded(parts.month, token.count);
                break;
            case FormatToken::Kind::Year:
                // "yy" shows 2004 as "04"; three or more letters show the full year.
                out += token.count <= 2 ? Padded(parts.year % 100, 2) : Padded(parts.year, 4);
                break;
            case FormatToken::Kind::Hour: {
                int hour = parts.hour;
                // Hours 0 and 12 show as 12, and 13 shows as 1.
                if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
                out += Padded(hour, token.count);
                break;
            }
            case FormatToken::Kind::Minute:
                out += Padded(parts.minute, token.count);
                break;
            case FormatToken::Kind::Second:
                out += Padded(parts.second, token.count);
                break;
            case FormatToken::Kind::AmPm: {
                const std::size_t slash = token.text.find('/');
                // Goes by the hour of the day, not the reduced one: with "AM/PM" hour 13 takes the
                // half after the slash, "PM".
                out += parts.hour < 12 ? token.text.substr(0, slash) : token.text.substr(slash + 1);
                break;
            }
        }
    }
    return out;
}

std::string WithSeparator(std::string text, const std::string& separator) {
    // Chars writes a full stop in any locale and no group separators, so the first one found is
    // the decimal point. A text without one stays as it is.
    const auto point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, separator);
    return text;
}

// Digits as printf gives them in the C locale, whatever the process's locale.
std::string Chars(double value, std::chars_format format, int precision) {
    // Room for the 309 digits a double can have before the point, with sign and decimals; a longer
    // text is reported below.
    char text[512];
    const auto result = std::to_chars(text, text + sizeof text, value, format, precision);
    if (result.ec != std::errc()) throw std::runtime_error("number too long to show");
    // to_chars writes no terminating zero, so the end has to come from its result.
    return std::string(text, result.ptr);
}

std::string ShownNumber(double value, const std::string& code, const std::string& separator) {
    if (code == "General") {
        // 15 significant digits hide the noise of binary fractions: 0.30000000000000004 shows as
        // 0.3.
        std::string text = Chars(value, std::chars_format::general, 15);
        if (const auto e = text.find('e'); e != std::string::npos) text[e] = 'E';
        return WithSeparator(text, separator);
    }
    std::size_t pos = 0;
    // Knows the forms "0", "0.00" and their exponent variants. Another code throws, so a test
    // cannot go by a guessed display.
    if (code.compare(0, 1, "0") != 0) throw std::runtime_error("number format " + code);
    pos = 1;
    int decimals = 0;
    if (pos < code.size() && code[pos] == '.') {
        for (++pos; pos < code.size() && code[pos] == '0'; ++pos) ++decimals;
    }
    // What follows the zeros: nothing for "0.000", "E-0" for "0.0E-0".
    const std::string exponent = code.substr(pos);
    if (exponent.empty()) {
        return WithSeparator(Chars(value, std::chars_format::fixed, decimals), separator);
    }
    if (exponent != "E-0" && exponent != "E+0") throw std::runtime_error("number format " + code);
    const std::string scientific = Chars(value, std::chars_format::scientific, decimals);
    const auto e = scientific.find('e');
    // to_chars gives the exponent a sign and at least two digits. Passing it through an integer
    // drops both, so -2.25e-07 ends up as "-2.25E-7".
    const int power = std::stoi(scientific.substr(e + 1));
    std::string out = WithSeparator(scientific.substr(0, e), separator) + "E";
    if (power < 0)
        out += '-';
    else if (exponent == "E+0")
        out += '+';
    return out + std::to_string(std::abs(power));
}

}  // namespace

// Null when the file has no such cell. The pointer leads into `cells`, so it must not outlive this
// SheetFile.
const SheetCell* SheetFile::At(const std::string& address) const {
    const auto found = cells.find(address);
    return found == cells.end() ? nullptr : &found->second;
}

std::vector<std::string> SheetFile::ShownRow(std::int64_t row,
                                             const std::string& decimalSeparator) const {
    std::vector<std::string> shown;
    const std::string number = std::to_string(row);
    for (const auto& [address, cell] : cells) {
        const auto digits = address.find_first_of("0123456789");
        // Compares the whole row number, so row 1 does not pick up A12.
        if (address.substr(digits) != number) continue;
        int column = 0;
        // The letters are a number in base 26 with A as 1: "AB" is 1 * 26 + 2 = 28.
        for (std::size_t i = 0; i < digits; ++i) column = column * 26 + (address[i] - 'A' + 1);
        // Grows as needed, since the cells need not come in column order. Gaps stay empty strings,
        // and the row ends at its last cell in the file.
        if (static_cast<int>(shown.size()) < column) shown.resize(static_cast<std::size_t>(column));
        shown[static_cast<std::size_t>(column - 1)] = ShownText(cell, decimalSeparator);
    }
    return shown;
}

std::vector<std::string> ZipEntries(const std::string& path) {
    const ZipHandle zip = OpenZip(path);
    std::vector<std::string> names;
    // Names come in the order of the zip's directory, until minizip returns something other than
    // UNZ_OK.
    for (int status = unzGoToFirstFile(zip.get()); status == UNZ_OK;
         status = unzGoToNextFile(zip.get())) {
        char name[512];
        unz_file_info64 info;
        unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0);
        names.emplace_back(name);
    }
    return names;
}

SheetFile ReadSheetFile(const std::string& path) {
    const ZipHandle zip = OpenZip(path);
    const std::vector<std::string> formats = StyleFormats(Entry(zip.get(), "xl/styles.xml"));
    QByteArray sharedBytes;
    std::vector<std::string> shared;
    // A workbook may lack this entry; `shared` is then empty, and a cell that refers to it makes
    // at() throw.
    if (ReadEntry(zip.get(), "xl/sharedStrings.xml", sharedBytes))
        shared = SharedStrings(sharedBytes);

    SheetFile sheet;
    QXmlStreamReader xml(Entry(zip.get(), "xl/worksheets/sheet1.xml"));
    NumberCheck numbers("sheet1.xml");
    // These and `cell` carry a cell's state from its start tag to its end tag, where it is stored.
    std::string address, type;
    SheetCell cell;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // Has to run before readElementText below, which moves the reader on to the end tag.
            numbers.Attributes(xml);
            const auto name = xml.name();
            if (name == QLatin1String("pane")) {
                sheet.paneState = Attribute(xml, "state");
                sheet.paneTopLeft = Attribute(xml, "topLeftCell");
                const std::string rows = Attribute(xml, "ySplit"),
                                  columns = Attribute(xml, "xSplit");
                // A pane split in one direction lacks the other attribute, which counts as 0.
                sheet.paneRows = rows.empty() ? 0 : std::stoi(rows);
                sheet.paneColumns = columns.empty() ? 0 : std::stoi(columns);
            } else if (name == QLatin1String("col")) {
                const int first = std::stoi(Attribute(xml, "min")),
                          last = std::stoi(Attribute(xml, "max"));
                const double width = FileNumber(Attribute(xml, "width")).value_or(0.0);
                // One element covers a range: min 2 and max 4 set the width of three columns.
                for (int c = first; c <= last; ++c) sheet.columnWidths[c] = width;
            } else if (name == QLatin1String("row")) {
                sheet.rows.push_back(std::stoll(Attribute(xml, "r")));
            } else if (name == QLatin1String("c")) {
                address = Attribute(xml, "r");
                type = Attribute(xml, "t");
                // Starts afresh, so a cell without a value does not inherit the one before it.
                cell = SheetCell{};
                const std::string style = Attribute(xml, "s");
                // A cell without a style keeps the format SheetCell starts with; an index beyond
                // the styles makes at() throw.
                if (!style.empty()) cell.numberFormat = formats.at(std::stoul(style));
            } else if (name == QLatin1String("v")) {
                const std::string v = xml.readElementText().toStdString();
                // The schema's default for a missing type is "n", a number.
                if (type.empty() || type == "n") {
                    cell.type = SheetCell::Type::Number;
                    cell.text = v;
                    cell.number = numbers.Value("<v>", v, " of " + address);
                } else if (type == "s") {
                    cell.type = SheetCell::Type::String;
                    // The value is a position in the shared strings, not the text itself.
                    cell.text = shared.at(std::stoul(v));
                } else {
                    // Other types keep their raw value as text.
                    cell.type = type == "str" ? SheetCell::Type::String : SheetCell::Type::Other;
                    cell.text = v;
                }
            } else if (name == QLatin1String("t") && type == "inlineStr") {
                cell.type = SheetCell::Type::String;
                // Appends, as rich text may bring several t elements in one cell.
                cell.text += xml.readElementText().toStdString();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
            // Decoded once the text is complete. It applies to shared, inline and formula strings
            // alike, so the places that read them need not do it.
            if (cell.type == SheetCell::Type::String) cell.text = DecodeEscapes(cell.text);
            sheet.cells[address] = cell;
        }
    }
    Check(xml, "sheet1.xml");
    numbers.Finish();
    // Lets a caller see that the sheet had numbers to check and how many.
    sheet.numbersChecked = numbers.Checked();
    return sheet;
}

std::string ShownText(const SheetCell& cell, const std::string& decimalSeparator) {
    // Texts and other types are shown as stored; the number format does not matter for them.
    if (cell.type != SheetCell::Type::Number) return cell.text;
    const std::string& code = cell.numberFormat;
    // A day, month, year, hour or second letter marks a date code. "General" has none of them, so
    // it goes to ShownNumber.
    const bool date = code.find_first_of("dmyhsDMYHS") != std::string::npos &&
                      code.find('E') == std::string::npos;
    // The decimal separator matters for numbers alone; a date's separators are part of its code.
    return date ? ShownDate(cell.number, code) : ShownNumber(cell.number, code, decimalSeparator);
}

}  // namespace verlanto

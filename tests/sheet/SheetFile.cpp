#include "tests/sheet/SheetFile.h"

#include <minizip/unzip.h>

#include <QByteArray>
#include <QXmlStreamReader>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "datasource/OleDateTime.h"

namespace verlanto {

namespace {

struct ZipCloser {
    void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

ZipHandle OpenZip(const std::string& path) {
    ZipHandle zip(unzOpen64(path.c_str()));
    if (!zip) throw std::runtime_error(path + " is no zip file");
    return zip;
}

// The entry's bytes; nothing when the entry does not exist.
bool ReadEntry(void* zip, const char* name, QByteArray& out) {
    if (unzLocateFile(zip, name, 1) != UNZ_OK) return false;
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        throw std::runtime_error(std::string("cannot open ") + name);
    out.clear();
    char buffer[65536];
    int read = 0;
    while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) out.append(buffer, read);
    const int closed = unzCloseCurrentFile(zip);
    if (read < 0 || closed != UNZ_OK) throw std::runtime_error(std::string("cannot read ") + name);
    return true;
}

QByteArray Entry(void* zip, const char* name) {
    QByteArray bytes;
    if (!ReadEntry(zip, name, bytes)) throw std::runtime_error(std::string("no entry ") + name);
    return bytes;
}

void Check(const QXmlStreamReader& xml, const char* what) {
    if (xml.hasError()) {
        throw std::runtime_error(std::string(what) + ": " + xml.errorString().toStdString());
    }
}

std::string Attribute(const QXmlStreamReader& xml, const char* name) {
    return xml.attributes().value(QLatin1String(name)).toString().toStdString();
}

// "_xHHHH_" stands for the character HHHH, as a sheet reads it.
std::string DecodeEscapes(const std::string& text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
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
                out += QString(QChar(code)).toStdString();
                pos += 7;
                continue;
            }
        }
        out += text[pos++];
    }
    return out;
}

// Number format of each cell style, by style index.
std::vector<std::string> StyleFormats(const QByteArray& styles) {
    std::map<int, std::string> codes = {
        {0, "General"}, {1, "0"}, {2, "0.00"}, {11, "0.00E+00"}, {49, "@"}};
    std::vector<std::string> formats;
    QXmlStreamReader xml(styles);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("numFmt")) {
            codes[std::stoi(Attribute(xml, "numFmtId"))] = Attribute(xml, "formatCode");
        } else if (xml.isStartElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = true;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        } else if (inCellXfs && xml.isStartElement() && xml.name() == QLatin1String("xf")) {
            const int id = std::stoi(Attribute(xml, "numFmtId"));
            if (!codes.count(id))
                throw std::runtime_error("unknown number format " + std::to_string(id));
            formats.push_back(codes[id]);
        }
    }
    Check(xml, "styles.xml");
    return formats;
}

std::vector<std::string> SharedStrings(const QByteArray& bytes) {
    std::vector<std::string> strings;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si")) strings.emplace_back();
        if (xml.isStartElement() && xml.name() == QLatin1String("t")) {
            strings.back() += xml.readElementText().toStdString();
        }
    }
    Check(xml, "sharedStrings.xml");
    return strings;
}

// --- what a sheet shows ---

struct FormatToken {
    enum class Kind { Literal, Day, Month, Year, Hour, Minute, Second, AmPm } kind;
    int count = 0;
    std::string text;  // literal, or the marker form ("AM/PM", "a/p")
};

std::vector<FormatToken> TokenizeDateCode(const std::string& code) {
    std::vector<FormatToken> tokens;
    auto literal = [&](const std::string& text) {
        if (tokens.empty() || tokens.back().kind != FormatToken::Kind::Literal) {
            tokens.push_back({FormatToken::Kind::Literal, 0, ""});
        }
        tokens.back().text += text;
    };
    for (std::size_t pos = 0; pos < code.size();) {
        const char c = code[pos];
        if (c == '\\') {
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
        for (std::size_t j = i; j-- > 0;) {
            if (tokens[j].kind == FormatToken::Kind::Literal) continue;
            minute = tokens[j].kind == FormatToken::Kind::Hour;
            break;
        }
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
    std::snprintf(text, sizeof text, count >= 2 ? "%02d" : "%d", value);
    return text;
}

std::string ShownDate(double serial, const std::string& code) {
    const auto tokens = TokenizeDateCode(code);
    bool twelveHour = false;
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
                out += token.count <= 2 ? Padded(parts.year % 100, 2) : Padded(parts.year, 4);
                break;
            case FormatToken::Kind::Hour: {
                int hour = parts.hour;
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
                out += parts.hour < 12 ? token.text.substr(0, slash) : token.text.substr(slash + 1);
                break;
            }
        }
    }
    return out;
}

std::string WithSeparator(std::string text, const std::string& separator) {
    const auto point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, separator);
    return text;
}

std::string ShownNumber(double value, const std::string& code, const std::string& separator) {
    char text[512];
    if (code == "General") {
        std::snprintf(text, sizeof text, "%.15G", value);
        return WithSeparator(text, separator);
    }
    std::size_t pos = 0;
    if (code.compare(0, 1, "0") != 0) throw std::runtime_error("number format " + code);
    pos = 1;
    int decimals = 0;
    if (pos < code.size() && code[pos] == '.') {
        for (++pos; pos < code.size() && code[pos] == '0'; ++pos) ++decimals;
    }
    const std::string exponent = code.substr(pos);
    if (exponent.empty()) {
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        return WithSeparator(text, separator);
    }
    if (exponent != "E-0" && exponent != "E+0") throw std::runtime_error("number format " + code);
    std::snprintf(text, sizeof text, "%.*e", decimals, value);
    const std::string scientific = text;
    const auto e = scientific.find('e');
    const int power = std::stoi(scientific.substr(e + 1));
    std::string out = WithSeparator(scientific.substr(0, e), separator) + "E";
    if (power < 0)
        out += '-';
    else if (exponent == "E+0")
        out += '+';
    return out + std::to_string(std::abs(power));
}

}  // namespace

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
        if (address.substr(digits) != number) continue;
        int column = 0;
        for (std::size_t i = 0; i < digits; ++i) column = column * 26 + (address[i] - 'A' + 1);
        if (static_cast<int>(shown.size()) < column) shown.resize(static_cast<std::size_t>(column));
        shown[static_cast<std::size_t>(column - 1)] = ShownText(cell, decimalSeparator);
    }
    return shown;
}

std::vector<std::string> ZipEntries(const std::string& path) {
    const ZipHandle zip = OpenZip(path);
    std::vector<std::string> names;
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
    if (ReadEntry(zip.get(), "xl/sharedStrings.xml", sharedBytes))
        shared = SharedStrings(sharedBytes);

    SheetFile sheet;
    QXmlStreamReader xml(Entry(zip.get(), "xl/worksheets/sheet1.xml"));
    std::string address, type;
    SheetCell cell;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("pane")) {
                sheet.paneState = Attribute(xml, "state");
                sheet.paneTopLeft = Attribute(xml, "topLeftCell");
                const std::string rows = Attribute(xml, "ySplit"),
                                  columns = Attribute(xml, "xSplit");
                sheet.paneRows = rows.empty() ? 0 : std::stoi(rows);
                sheet.paneColumns = columns.empty() ? 0 : std::stoi(columns);
            } else if (name == QLatin1String("col")) {
                const int first = std::stoi(Attribute(xml, "min")),
                          last = std::stoi(Attribute(xml, "max"));
                for (int c = first; c <= last; ++c)
                    sheet.columnWidths[c] = std::stod(Attribute(xml, "width"));
            } else if (name == QLatin1String("row")) {
                sheet.rows.push_back(std::stoll(Attribute(xml, "r")));
            } else if (name == QLatin1String("c")) {
                address = Attribute(xml, "r");
                type = Attribute(xml, "t");
                cell = SheetCell{};
                const std::string style = Attribute(xml, "s");
                if (!style.empty()) cell.numberFormat = formats.at(std::stoul(style));
            } else if (name == QLatin1String("v")) {
                const std::string v = xml.readElementText().toStdString();
                if (type.empty() || type == "n") {
                    cell.type = SheetCell::Type::Number;
                    cell.text = v;
                    cell.number = std::stod(v);
                } else if (type == "s") {
                    cell.type = SheetCell::Type::String;
                    cell.text = shared.at(std::stoul(v));
                } else {
                    cell.type = type == "str" ? SheetCell::Type::String : SheetCell::Type::Other;
                    cell.text = v;
                }
            } else if (name == QLatin1String("t") && type == "inlineStr") {
                cell.type = SheetCell::Type::String;
                cell.text += xml.readElementText().toStdString();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
            if (cell.type == SheetCell::Type::String) cell.text = DecodeEscapes(cell.text);
            sheet.cells[address] = cell;
        }
    }
    Check(xml, "sheet1.xml");
    return sheet;
}

std::string ShownText(const SheetCell& cell, const std::string& decimalSeparator) {
    if (cell.type != SheetCell::Type::Number) return cell.text;
    const std::string& code = cell.numberFormat;
    const bool date = code.find_first_of("dmyhsDMYHS") != std::string::npos &&
                      code.find('E') == std::string::npos;
    return date ? ShownDate(cell.number, code) : ShownNumber(cell.number, code, decimalSeparator);
}

}  // namespace verlanto

#include "sheet/ExcelApplication.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "datasource/Value.h"
#include "platform/LocalClock.h"
#include "platform/NewFile.h"
#include "platform/Process.h"
#include "platform/Regional.h"
#include "platform/ThreadCLocale.h"
#include "sheet/DocumentOpener.h"
#include "sheet/SheetEntry.h"

namespace verlanto {

namespace {

constexpr std::size_t kCellCharacters = 32'767;
constexpr std::size_t kNameBytes = 100;  // of the database class in the file name
constexpr double kDefaultColumnWidth = 8.43;
constexpr double kWidestColumn = 255.0;

std::string ColumnLetters(int column) {
    std::string letters;
    for (int n = column; n > 0; n = (n - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return letters;
}

std::string CellAddress(std::int64_t row, int column) {
    return ColumnLetters(column) + std::to_string(row);
}

// Length of the valid UTF-8 sequence at `pos`, 0 when the bytes there are none.
std::size_t Utf8Sequence(const std::string& text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    if (byte(pos + 1) < low || byte(pos + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(pos + i) < 0x80 || byte(pos + i) > 0xBF) return 0;
    }
    return length;
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A text as the workbook's XML can hold it: bytes that are no UTF-8 become U+FFFD (they
// would make the whole file unreadable), and a "_xHHHH_" that the text holds itself gets
// its "_" escaped, or the sheet would read it as an escaped character. Counts the
// characters on the way. Returns false when the text needs no change.
bool CellText(const std::string& text, std::string& out, std::size_t& characters) {
    bool changed = false;
    characters = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = Utf8Sequence(text, pos);
        ++characters;
        if (length == 0) {
            if (!changed) out.assign(text, 0, pos);
            changed = true;
            out += "\xEF\xBF\xBD";
            ++pos;
            continue;
        }
        const bool escape = text[pos] == '_' && pos + 6 < text.size() && text[pos + 1] == 'x' &&
                            IsHex(text[pos + 2]) && IsHex(text[pos + 3]) && IsHex(text[pos + 4]) &&
                            IsHex(text[pos + 5]) && text[pos + 6] == '_';
        if (escape && !changed) {
            out.assign(text, 0, pos);
            changed = true;
        }
        if (escape) out += "_x005F";
        if (changed) out.append(text, pos, length);
        pos += length;
    }
    return changed;
}

// A database class as part of a file name: no path separators, none of the characters
// other file systems refuse, no control characters, no leading dot.
std::string FileNamePart(const std::string& name) {
    std::string part;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t length = Utf8Sequence(name, pos);
        if (length == 0) {
            part += '_';
            ++pos;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(name[pos]);
        if (part.size() + length > kNameBytes) break;
        if (c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr) {
            part += '_';
        } else {
            part.append(name, pos, length);
        }
        pos += length;
    }
    const auto first = part.find_first_not_of(". ");
    if (first == std::string::npos) return "Workbook";
    part.erase(0, first);
    part.erase(part.find_last_not_of(". ") + 1);
    return part;
}

std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    LocalTime(now, local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return text;
}

std::string SaveError(const std::string& path, const std::string& reason) {
    return "The workbook could not be saved as \"" + path + "\": " + reason;
}

// The writer formats the file's numbers (cell values, column widths, margins) with the C
// library, which follows the calling thread's locale: under a decimal-comma locale, which
// the toolkit installs for the whole process at start-up, the file would hold "8,4" where
// the format requires "8.4" and strict readers refuse it. Every call into the writer runs
// in the C locale, for this thread alone, and the user's locale is back once the call
// returns or throws. What the user reads (cell formats, messages) is made outside.
using FileFormatLocale = ThreadCLocale;

// A UTF-8 file name as the file system functions take it.
std::filesystem::path PathOf(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// Removes a file of this workbook's, if it is there.
void RemoveFile(const std::string& name) {
    std::error_code ignored;
    std::filesystem::remove(PathOf(name), ignored);
}

}  // namespace

// One workbook with one sheet, streamed to a hidden file next to where it will be saved.
class ExcelApplication::Workbook {
  public:
    // Saved in `folder` under a name of its own, or, when `saveFile` is given, as that file.
    Workbook(std::string folder, const std::string& name, const std::string& saveFile,
             const std::string& saveShown, const std::string& scratchFolder)
        : reader_(Regional()),
          folder_(std::move(folder)),
          baseName_(FileNamePart(name) + "_" + TimeStamp()),
          saveFile_(saveFile),
          saveShown_(saveShown),
          scratchFolder_(scratchFolder) {
        static std::atomic<unsigned> serial{0};
        partPath_ = !saveFile_.empty()
                        ? saveFile_
                        : folder_ + "/." + baseName_ + "." + std::to_string(ProcessId()) + "-" +
                              std::to_string(++serial) + ".xlsx.part";
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        if (!scratchFolder_.empty()) options.tmpdir = scratchFolder_.data();
        // Without ZIP64 a sheet of more than 4 GB could not be saved at the end of a long export.
        options.use_zip64 = LXW_TRUE;
        const FileFormatLocale fileFormat;
        book_ = workbook_new_opt(partPath_.c_str(), &options);
        if (book_ == nullptr) throw std::runtime_error("A new workbook could not be created.");
        sheet_ = workbook_add_worksheet(book_, nullptr);
        if (sheet_ == nullptr) {
            lxw_workbook_free(book_);
            throw std::runtime_error("A new workbook could not be created.");
        }
        // Every sheet this program fills starts with its header row.
        worksheet_freeze_panes(sheet_, 1, 0);
        dateFormat_ = NumberFormat(reader_.DateFormat());
        dateTimeFormat_ = NumberFormat(reader_.DateTimeFormat());
    }

    ~Workbook() {
        if (book_ == nullptr) return;
        // Freeing a workbook that was never closed leaves the sheet's streaming file open:
        // one descriptor lost for every export that was abandoned.
        if (sheet_->optimize_tmpfile != nullptr) {
            std::fclose(sheet_->optimize_tmpfile);
            sheet_->optimize_tmpfile = nullptr;
        }
        lxw_workbook_free(book_);
    }

    void Put(std::int64_t row, int column, const std::string& typed) {
        if (row < lastRow_) {
            throw std::runtime_error("Cell " + CellAddress(row, column) +
                                     " cannot be written after row " + std::to_string(lastRow_) +
                                     ": the workbook is written to disk row by row.");
        }
        std::size_t characters = 0;
        const bool changed = CellText(typed, cleaned_, characters);
        const std::string& text = changed ? cleaned_ : typed;
        if (characters > kCellCharacters) {
            throw std::runtime_error("Cell " + CellAddress(row, column) + " holds at most " +
                                     LimitText(kCellCharacters) + " characters; the text has " +
                                     LimitText(static_cast<std::int64_t>(characters)) + ".");
        }
        lastRow_ = row;
        const auto sheetRow = static_cast<lxw_row_t>(row - 1);
        const auto sheetColumn = static_cast<lxw_col_t>(column - 1);
        const SheetEntry entry = reader_.Read(text);
        if (entry.kind == SheetEntry::Kind::Empty) return;
        const lxw_error error = Write(sheetRow, sheetColumn, entry, text);
        if (error != LXW_NO_ERROR) {
            throw std::runtime_error("Cell " + CellAddress(row, column) +
                                     " could not be written: " + lxw_strerror(error));
        }
        if (widths_.size() < static_cast<std::size_t>(column)) widths_.resize(column, 0);
        auto& width = widths_[static_cast<std::size_t>(column - 1)];
        width = std::max(width, static_cast<std::uint32_t>(characters));
    }

    // Writes the file under a name of its own and returns the name.
    std::string Save() {
        // Wide enough for the longest text of each column, or the sheet shows "####"
        // where the grid showed a date.
        for (std::size_t c = 0; c < widths_.size(); ++c) {
            const double width = std::min(kWidestColumn, widths_[c] + 1.0);
            if (width > kDefaultColumnWidth) {
                const FileFormatLocale fileFormat;
                worksheet_set_column(sheet_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                     width, nullptr);
            }
        }
        // The rows went to a temporary file as they were written, and the library does
        // not check those writes: a disk that filled up would give a workbook cut short
        // that opens as if it were complete.
        if (std::FILE* rows = sheet_->optimize_tmpfile) {
            const int failure = std::fflush(rows) != 0 ? errno : std::ferror(rows) ? EIO : 0;
            if (failure != 0) {
                throw std::runtime_error(
                    SaveError(saveFile_.empty() ? FinalPath(1) : saveShown_,
                              std::string("its rows could not be written to a temporary file (") +
                                  std::strerror(failure) + ")"));
            }
        }
        if (!saveFile_.empty()) return SaveAsGiven();
        std::error_code created;
        std::filesystem::create_directories(PathOf(folder_), created);
        if (created) throw std::runtime_error(SaveError(FinalPath(1), created.message()));

        // The name is taken by creating the file, so that no other file is overwritten;
        // the finished workbook then replaces this empty one in one step.
        std::string path;
        for (int counter = 1;; ++counter) {
            path = FinalPath(counter);
            std::error_code taken;
            if (CreateNewFile(path, taken)) break;
            if (taken != std::errc::file_exists) {
                throw std::runtime_error(SaveError(path, taken.message()));
            }
        }
        const lxw_error error = [this] {
            // The sheet's last row, its column widths, margins and the styles are written
            // here, while the parts are packed into the file.
            const FileFormatLocale fileFormat;
            return workbook_close(book_);
        }();
        book_ = nullptr;  // closed and freed, whatever the outcome
        if (error != LXW_NO_ERROR) {
            RemoveFile(partPath_);
            RemoveFile(path);
            throw std::runtime_error(SaveError(path, lxw_strerror(error)));
        }
        std::error_code renamed;
        std::filesystem::rename(PathOf(partPath_), PathOf(path), renamed);
        if (renamed) {
            RemoveFile(partPath_);
            RemoveFile(path);
            throw std::runtime_error(SaveError(path, renamed.message()));
        }
        return path;
    }

  private:
    // The caller made the file and removes it on failure.
    std::string SaveAsGiven() {
        const lxw_error error = [this] {
            const FileFormatLocale fileFormat;
            return workbook_close(book_);
        }();
        book_ = nullptr;
        if (error != LXW_NO_ERROR)
            throw std::runtime_error(SaveError(saveShown_, lxw_strerror(error)));
        return saveFile_;
    }

    lxw_error Write(lxw_row_t row, lxw_col_t column, const SheetEntry& entry,
                    const std::string& text) {
        // Writing a cell may write out the row before it.
        const FileFormatLocale fileFormat;
        switch (entry.kind) {
            case SheetEntry::Kind::Number:
                return worksheet_write_number(sheet_, row, column, entry.value,
                                              NumberFormat(entry.decimals, entry.scientific));
            case SheetEntry::Kind::DateTime:
                return worksheet_write_number(sheet_, row, column, entry.value,
                                              entry.withTime ? dateTimeFormat_ : dateFormat_);
            case SheetEntry::Kind::Text:
                return worksheet_write_string(sheet_, row, column, text.c_str(), nullptr);
            case SheetEntry::Kind::Empty:
                break;
        }
        return LXW_NO_ERROR;
    }

    std::string FinalPath(int counter) const {
        std::string path = folder_ + "/" + baseName_;
        if (counter > 1) path += " (" + std::to_string(counter) + ")";
        return path + ".xlsx";
    }

    lxw_format* NumberFormat(const std::string& code) {
        if (code.empty()) return nullptr;
        const FileFormatLocale fileFormat;
        lxw_format* format = workbook_add_format(book_);
        if (format == nullptr) throw std::bad_alloc();
        format_set_num_format(format, code.c_str());
        return format;
    }

    lxw_format* NumberFormat(int decimals, bool scientific) {
        const std::size_t key = static_cast<std::size_t>(decimals) * 2 + (scientific ? 1 : 0);
        if (numberFormats_.size() <= key) numberFormats_.resize(key + 1, nullptr);
        if (numberFormats_[key] == nullptr) {
            numberFormats_[key] = NumberFormat(NumberFormatCode(decimals, scientific));
        }
        return numberFormats_[key];
    }

    SheetEntryReader reader_;
    std::string folder_;
    std::string baseName_;
    std::string saveFile_, saveShown_, scratchFolder_;
    std::string partPath_;
    lxw_workbook* book_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* dateFormat_ = nullptr;
    lxw_format* dateTimeFormat_ = nullptr;
    std::vector<lxw_format*> numberFormats_;  // by decimals and form; owned by the workbook
    std::vector<std::uint32_t> widths_;       // longest text per column, in characters
    std::int64_t lastRow_ = 1;
    std::string cleaned_;
};

void ExcelRange::Value(int rangeValueDataType, const std::string& text) const {
    if (rangeValueDataType != xlRangeValueDefault) {
        throw std::runtime_error("Range.Value: data type " + std::to_string(rangeValueDataType) +
                                 " is not supported.");
    }
    application_->Put(row_, column_, text);
}

ExcelRange ExcelRange::Next() const {
    // Stays one past the last column however often it is asked.
    const int last = application_->Limits().columns;
    return ExcelRange(application_, row_, column_ > last ? column_ : column_ + 1);
}

namespace {

// A cell past the sheet's last row or column.
ESheetLimit OutsideSheet(const std::string& cell, std::int64_t limit, const char* what) {
    return ESheetLimit("Cell " + cell + " lies outside the sheet, which holds at most " +
                       LimitText(limit) + " " + what + ".");
}

}  // namespace

std::string ExcelRange::Address() const { return CellAddress(row_, column_); }

void ExcelApplication::WorkbookCollection::Add(const verlanto::Value& Template, int /*lcid*/) {
    application_.CheckConnected();
    if (!Template.IsNull()) throw std::runtime_error("Workbooks.Add: templates are not supported.");
    const std::string folder = application_.outputFolder_.empty() ? application_.DefaultFolder()
                                                                  : application_.outputFolder_;
    application_.workbook_ =
        std::make_unique<Workbook>(folder, application_.workbookName_, application_.saveFile_,
                                   application_.saveShown_, application_.scratchFolder_);
    application_.savedPath_.clear();
}

ExcelApplication::ExcelApplication(std::shared_ptr<DocumentOpener> opener)
    : opener_(opener ? std::move(opener) : DefaultDocumentOpener()) {}

ExcelApplication::~ExcelApplication() = default;

void ExcelApplication::SetOpener(std::shared_ptr<DocumentOpener> opener) {
    opener_ = opener ? std::move(opener) : DefaultDocumentOpener();
}

void ExcelApplication::Connect() { connected_ = true; }

void ExcelApplication::Disconnect() {
    connected_ = false;
    workbook_.reset();
}

void ExcelApplication::CheckConnected() const {
    if (!connected_) throw std::runtime_error("The spreadsheet program is not connected.");
}

ExcelApplication::Workbook& ExcelApplication::ActiveWorkbook() {
    CheckConnected();
    if (!workbook_) {
        throw std::runtime_error(savedPath_.empty()
                                     ? "No workbook is open in the spreadsheet program."
                                     : "The workbook was handed to the spreadsheet program as \"" +
                                           savedPath_ + "\"; add a new workbook to write more.");
    }
    return *workbook_;
}

ExcelRange ExcelApplication::ActiveCell() {
    ActiveWorkbook();
    return ExcelRange(this, 1, 1);
}

ExcelRange ExcelApplication::Range(const std::string& Cell1) {
    ActiveWorkbook();
    std::size_t pos = 0;
    std::int64_t column = 0;
    while (pos < Cell1.size() && pos < 4 && std::isalpha(static_cast<unsigned char>(Cell1[pos]))) {
        column = column * 26 + (std::toupper(static_cast<unsigned char>(Cell1[pos])) - 'A' + 1);
        ++pos;
    }
    const std::size_t letters = pos;
    std::int64_t row = 0;
    while (pos < Cell1.size() && pos - letters < 10 &&
           std::isdigit(static_cast<unsigned char>(Cell1[pos]))) {
        row = row * 10 + (Cell1[pos] - '0');
        ++pos;
    }
    if (letters == 0 || pos == letters || pos != Cell1.size() || row == 0) {
        throw std::runtime_error("Range: \"" + Cell1 + "\" is no cell address.");
    }
    if (row > limits_.rows) {
        throw OutsideSheet(Cell1, limits_.rows, "rows");
    }
    if (column > limits_.columns) {
        throw OutsideSheet(Cell1, limits_.columns, "columns");
    }
    return ExcelRange(this, row, static_cast<int>(column));
}

void ExcelApplication::Put(std::int64_t row, int column, const std::string& text) {
    Workbook& workbook = ActiveWorkbook();
    if (column > limits_.columns) {
        throw OutsideSheet(CellAddress(row, column), limits_.columns, "columns");
    }
    workbook.Put(row, column, text);
}

void ExcelApplication::Visible(int /*lcid*/, bool visible) {
    CheckConnected();
    if (!visible || !workbook_) return;
    // The workbook is gone once Save has run, whether it succeeded or not.
    const std::unique_ptr<Workbook> workbook = std::move(workbook_);
    savedPath_ = workbook->Save();
    opener_->Open(savedPath_);
}

std::string ExcelApplication::DefaultFolder() const { return DocumentsFolder() + "/Verlanto"; }

}  // namespace verlanto

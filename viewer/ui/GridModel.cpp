/*
 * Adapts a result table to Qt's model protocol. Table notifications only mark a dirty rectangle or
 * the cursor and queue a single Flush, which announces new rows, then changed cells, then the
 * cursor. The row count, titles and generation kept here are what the views were last told, so
 * they can lag behind the table; a different generation means a full reset instead of increments.
 * Edits run the other way: setData parses the typed text, writes it to the table and flushes at
 * once.
 */
#include "viewer/ui/GridModel.h"

#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <climits>
#include <optional>

#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "platform/ui/GridHeader.h"

namespace verlanto {

namespace {

// Qt counts rows in int, so a table of 3,000,000,000 rows is shown as its first 2,147,483,647.
int ClampedRows(std::int64_t rows) {
    return static_cast<int>(std::min<std::int64_t>(rows, INT_MAX));
}

// A regional pattern as Qt's date parser reads it: the letters mean the same, but the
// regional ":" and "/" stand for the time and date separators.
QString QtPattern(const std::string& pattern, const RegionalSettings& settings) {
    // With "." as the date separator, "M/d/yyyy" becomes "M'.'d'.'yyyy". The quotes make Qt take
    // the separator literally, even if it contains a pattern letter.
    QString out;
    bool quoted = false;
    for (const char ch : pattern) {
        if (ch == '\'') quoted = !quoted;
        if (!quoted && ch == ':') {
            out += "'" + QString::fromStdString(settings.timeSeparator) + "'";
        } else if (!quoted && ch == '/') {
            out += "'" + QString::fromStdString(settings.dateSeparator) + "'";
        } else {
            out += QChar::fromLatin1(ch);
        }
    }
    return out;
}

// Two kinds of nothing come back: an empty Value for blank text, which empties the cell, and
// nullopt for text that does not convert, which makes setData refuse the edit.
std::optional<Value> ParsedNumber(FieldType type, const QString& text,
                                  const std::string& decimalSeparator) {
    const std::string utf8 = text.trimmed().toStdString();
    if (utf8.empty()) return Value();
    try {
        if (type == FieldType::Integer) return Value::Integer(Value::Text(utf8).AsInteger());
        // The user types the decimal separator the grid shows; the point is taken too.
        std::string number;
        for (std::size_t i = 0; i < utf8.size();) {
            // With "," as the separator, "3,5" becomes "3.5". The separator may be several bytes
            // long, so the index advances by its whole size; an empty one would match everywhere
            // and never advance, hence the check.
            if (!decimalSeparator.empty() &&
                utf8.compare(i, decimalSeparator.size(), decimalSeparator) == 0) {
                number += '.';
                i += decimalSeparator.size();
            } else {
                number += utf8[i++];
            }
        }
        return Value::Float(Value::Text(number).AsFloat());
    } catch (const EVariantError&) {
        return std::nullopt;
    }
}

std::optional<double> OleDaysOf(const QDateTime& moment) {
    if (!moment.isValid()) return std::nullopt;
    const QDate date = moment.date();
    const QTime time = moment.time();
    return EncodeOleDate(DateTimeParts{date.year(), date.month(), date.day(), time.hour(),
                                       time.minute(), time.second(), time.msec()});
}

}  // namespace

GridModel::GridModel(QObject* parent)
    : QAbstractTableModel(parent), regional_(Regional()), formatter_(regional_) {}

// The table keeps a pointer to this observer, so it must be removed before the model goes. If the
// table went first, TableDestroyed has already cleared the pointer.
GridModel::~GridModel() {
    if (table_ != nullptr) table_->RemoveObserver(this);
}

void GridModel::SetTable(ClientDataSet* table) {
    if (table_ != nullptr) table_->RemoveObserver(this);
    table_ = table;
    if (table_ != nullptr) table_->AddObserver(this);
    ResetToTable();
}

// Every field describing the table changes between the begin and end calls, as Qt requires.
// Pending marks are dropped because the views read everything again after a reset; a Flush still
// queued then finds nothing to announce for them.
void GridModel::ResetToTable() {
    beginResetModel();
    titles_.clear();
    types_.clear();
    rows_ = 0;
    shownCursor_ = -1;
    generation_ = 0;
    if (table_ != nullptr) {
        generation_ = table_->Generation();
        if (table_->Active()) {
            for (int c = 0; c < table_->ColumnCount(); ++c) {
                titles_.push_back(QString::fromStdString(table_->Column(c).name));
                types_.push_back(table_->Column(c).type);
            }
            rows_ = ClampedRows(table_->RecordCount());
            // The cursor is held to the announced rows: with three rows, a current row of 5 shows
            // as 2, and an empty table gives -1, no cursor.
            shownCursor_ =
                static_cast<int>(std::min<std::int64_t>(table_->CurrentRow(), rows_ - 1));
        }
    }
    cursorDirty_ = false;
    dirtyTop_ = dirtyBottom_ = dirtyLeft_ = dirtyRight_ = -1;
    endResetModel();
}

void GridModel::StructureChanged() { ResetToTable(); }

void GridModel::RowsAppended() {
    cursorDirty_ = true;  // the appended row is the current one
    Schedule();
}

void GridModel::CellChanged(std::int64_t row, int column) {
    // Rows not yet announced are shown fresh when they are inserted.
    if (row >= rows_) return;
    // The cast cannot overflow, because the row was just found to be below rows_, itself an int.
    const int r = static_cast<int>(row);
    if (dirtyTop_ < 0) {
        dirtyTop_ = dirtyBottom_ = r;
        dirtyLeft_ = dirtyRight_ = column;
    } else {
        // One rectangle covers all pending changes: cells (2, 1) and (10, 4) mark rows 2 to 10 and
        // columns 1 to 4. Unchanged cells inside it are merely read again.
        dirtyTop_ = std::min(dirtyTop_, r);
        dirtyBottom_ = std::max(dirtyBottom_, r);
        dirtyLeft_ = std::min(dirtyLeft_, column);
        dirtyRight_ = std::max(dirtyRight_, column);
    }
    Schedule();
}

void GridModel::CursorMoved() {
    cursorDirty_ = true;
    Schedule();
}

void GridModel::ControlsEnabled() {
    if (table_ == nullptr) return;
    // A new generation means the announced columns and rows no longer describe this table, so
    // marking cells would not be enough.
    if (table_->Generation() != generation_) {
        ResetToTable();
        return;
    }
    // Anything may have changed meanwhile: every announced cell is marked, and the
    // appended rows and the cursor follow with them.
    if (rows_ > 0 && !titles_.empty()) {
        dirtyTop_ = 0;
        dirtyBottom_ = rows_ - 1;
        dirtyLeft_ = 0;
        dirtyRight_ = static_cast<int>(titles_.size()) - 1;
    }
    cursorDirty_ = true;
    Flush();
}

void GridModel::TableDestroyed() {
    // Cleared first, so that the reset leaves an empty model without touching the table that is
    // going away.
    table_ = nullptr;
    ResetToTable();
}

void GridModel::Schedule() {
    // One queued call serves any number of notifications until it runs. Passing this as the
    // context makes Qt drop the call if the model is destroyed first.
    if (flushQueued_) return;
    flushQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { Flush(); }, Qt::QueuedConnection);
}

void GridModel::Flush() {
    // Cleared before anything is announced, so a change reported from here on can queue another
    // call. With controls disabled the marks stay, and ControlsEnabled flushes later.
    flushQueued_ = false;
    if (table_ == nullptr || table_->ControlsDisabled()) return;
    if (table_->Generation() != generation_) {
        ResetToTable();
        return;
    }
    if (table_->Active()) {
        const int count = ClampedRows(table_->RecordCount());
        // With 100 rows announced and 250 in the table, rows 100 to 249 are inserted. This comes
        // before the cell and cursor announcements, which are limited by rows_.
        if (count > rows_) {
            beginInsertRows(QModelIndex(), rows_, count - 1);
            rows_ = count;
            endInsertRows();
        }
    }
    if (dirtyTop_ >= 0) {
        const int bottom = std::min(dirtyBottom_, rows_ - 1);
        const int right = std::min(dirtyRight_, static_cast<int>(titles_.size()) - 1);
        if (dirtyTop_ <= bottom && dirtyLeft_ <= right) {
            emit dataChanged(index(dirtyTop_, dirtyLeft_), index(bottom, right));
        }
        dirtyTop_ = dirtyBottom_ = dirtyLeft_ = dirtyRight_ = -1;
    }
    if (cursorDirty_) AnnounceCursor();
}

// Only the row headers of the old and the new cursor row are redrawn. Flush has already checked
// that there is a table.
void GridModel::AnnounceCursor() {
    cursorDirty_ = false;
    const int previous = shownCursor_;
    shownCursor_ = table_->Active()
                       ? static_cast<int>(std::min<std::int64_t>(table_->CurrentRow(), rows_ - 1))
                       : -1;
    if (shownCursor_ == previous) return;
    if (previous >= 0 && previous < rows_) emit headerDataChanged(Qt::Vertical, previous, previous);
    if (shownCursor_ >= 0) emit headerDataChanged(Qt::Vertical, shownCursor_, shownCursor_);
}

// A valid parent is a cell, and cells have no children in a flat table.
int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

bool GridModel::Shows(int row, int column) const {
    // While controls are disabled the table may have moved on from what the view was
    // told: a cell it no longer holds reads as empty.
    return table_ != nullptr && table_->Active() && table_->Generation() == generation_ &&
           row >= 0 && row < rows_ && row < table_->RecordCount() && column >= 0 &&
           column < static_cast<int>(types_.size());
}

// Uses the table unchecked, so callers must ask Shows first.
QString GridModel::CellText(int row, int column) const {
    return QString::fromStdString(CellDisplayText(*table_, formatter_, row, column));
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (!Shows(index.row(), index.column())) return QVariant();
        return CellText(index.row(), index.column());
    }
    if (role == Qt::TextAlignmentRole) {
        const int column = index.column();
        // Text columns keep the view's default alignment; the other types are set to the right.
        if (column < 0 || column >= static_cast<int>(types_.size()) ||
            types_[column] == FieldType::Text) {
            return QVariant();
        }
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    }
    return QVariant();
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    return GridHeaderData(titles_, shownCursor_, section, orientation, role);
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !Shows(index.row(), index.column())) return false;
    const int row = index.row();
    const int column = index.column();
    const QString text = value.toString();
    // An editor closed without a change must not round the stored value to its text.
    if (text == CellText(row, column)) return true;

    // Stays without a value when the text is refused; holding an empty Value means the cell is to
    // be emptied.
    std::optional<Value> parsed;
    const RegionalSettings& settings = regional_;
    switch (types_[column]) {
        case FieldType::Text:
            parsed = text.isEmpty() ? Value() : Value::Text(text.toStdString());
            break;
        case FieldType::DateTime: {
            const QString trimmed = text.trimmed();
            if (trimmed.isEmpty()) {
                parsed = Value();
            } else if (const auto iso = ParseIsoDateTime(trimmed.toStdString())) {
                parsed = Value::DateTime(EncodeOleDate(*iso));
            } else {
                // The regional forms are taken only where they read back as typed, so
                // that no guess at an ambiguous pattern reaches the table.
                const QString date = QtPattern(settings.shortDateFormat, settings);
                const QString time = QtPattern(settings.longTimeFormat, settings);
                // Date with time is tried first, then the date alone, taken as midnight. If
                // neither reads back as typed, parsed stays unset and the edit is refused.
                for (const QDateTime& moment :
                     {QDateTime::fromString(trimmed, date + " " + time),
                      QDateTime(QDate::fromString(trimmed, date), QTime(0, 0))}) {
                    const auto days = OleDaysOf(moment);
                    if (days && QString::fromStdString(formatter_.DateTime(*days)) == trimmed) {
                        parsed = Value::DateTime(*days);
                        break;
                    }
                }
            }
            break;
        }
        default:
            parsed = ParsedNumber(types_[column], text, settings.decimalSeparator);
            break;
    }
    if (!parsed) return false;
    try {
        // SetValue takes only a column, so the edited row must be made current first; an edit
        // therefore also moves the table's cursor.
        table_->MoveTo(row);
        table_->Edit();
        table_->SetValue(column, *parsed);
    } catch (const EDatabaseError&) {
        return false;
    }
    // Shows the edit without waiting for the event loop. A call already queued by the
    // notifications then has nothing left to announce.
    Flush();
    return true;
}

}  // namespace verlanto

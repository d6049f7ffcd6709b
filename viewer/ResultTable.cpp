/*
 * Keeps a result table in memory, column by column in blocks, and tells bound observers what
 * changes. CreateDataSet turns the definitions into one ColumnStore per column; Append or Edit
 * then opens the current row to the setters, and First, Next and MoveTo return the table to
 * browsing. A setter checks the column and the state, stores the value, clears its null bit and
 * sends a notice, unless the controls are disabled. The getters check column and row on each call,
 * while NumberBlocks and IntegerBlocks hand out the storage itself for long passes.
 */
#include "viewer/ResultTable.h"

#include <algorithm>
#include <limits>

#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "datasource/TextCompare.h"
#include "viewer/DisplayFormatter.h"

namespace verlanto {

namespace {

// Elements live in blocks of 2^BlockShift. The first block grows geometrically while it
// is the only one, so a table of a few rows costs a few bytes per column; every later
// block is allocated full-size, so growth never copies what is stored and never holds
// more than one block of slack per column.
template <class T, unsigned BlockShift>
class ChunkedArray {
  public:
    static constexpr std::size_t kBlock = std::size_t{1} << BlockShift;

    std::size_t Capacity() const { return capacity_; }

    // Grows to hold at least n elements; new elements are `fill`.
    void Grow(std::size_t n, const T& fill) {
        if (n <= capacity_) return;
        // The first block must reach full size before a second one is added, because operator[]
        // counts kBlock elements for each block it skips.
        if (blocks_.size() <= 1 && capacity_ < kBlock) {
            // Growing row by row gives 64, 128, 256 elements and so on up to kBlock. A larger
            // request is cut to kBlock here and the loop below adds the remaining blocks.
            const std::size_t doubled = std::max<std::size_t>(capacity_ * 2, 64);
            ResizeFirstBlock(std::min(kBlock, std::max(n, doubled)), fill);
        }
        while (capacity_ < n) {
            auto block = std::make_unique_for_overwrite<T[]>(kBlock);
            std::fill_n(block.get(), kBlock, fill);
            blocks_.push_back(std::move(block));
            capacity_ += kBlock;
        }
    }

    // Like Grow, but when n fits one block the first block gets exactly n elements.
    void Reserve(std::size_t n, const T& fill) {
        if (n <= capacity_) return;
        // Past one block there is nothing to fit exactly: for 20,000 values in blocks of 8,192,
        // Grow makes three full blocks, room for 24,576.
        if (blocks_.size() <= 1 && n <= kBlock) {
            ResizeFirstBlock(n, fill);
            return;
        }
        blocks_.reserve((n + kBlock - 1) / kBlock);
        Grow(n, fill);
    }

    std::size_t BlockCount() const { return blocks_.size(); }
    const T* Block(std::size_t k) const { return blocks_[k].get(); }

    // The high bits choose the block and the low bits the place in it: with blocks of 8,192,
    // element 10,000 is number 1,808 of block 1. The index is not checked against the capacity.
    T& operator[](std::size_t i) { return blocks_[i >> BlockShift][i & (kBlock - 1)]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> BlockShift][i & (kBlock - 1)]; }

  private:
    // Works only while there is at most one block, and size must not be below capacity_. The
    // elements move to a new address, so pointers and references into the first block end here.
    void ResizeFirstBlock(std::size_t size, const T& fill) {
        auto block = std::make_unique_for_overwrite<T[]>(size);
        if (!blocks_.empty())
            std::move(blocks_[0].get(), blocks_[0].get() + capacity_, block.get());
        std::fill(block.get() + capacity_, block.get() + size, fill);
        if (blocks_.empty()) {
            blocks_.push_back(std::move(block));
        } else {
            blocks_[0] = std::move(block);
        }
        // Holds because this block is the only one; with more blocks the capacity would be their
        // sum.
        capacity_ = size;
    }

    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t capacity_ = 0;
};

constexpr unsigned kValueBlockShift = 13;                   // 8,192 values: 64 KiB of numbers
// Each mask word covers 2^6 rows, so a mask block has 2^7 = 128 words and 128 * 64 = 8,192 rows,
// the same as a value block. BlocksOf depends on this match.
constexpr unsigned kMaskBlockShift = kValueBlockShift - 6;  // the null bits of the same rows
// New mask words start with every bit set, so a freshly appended row is null in all columns
// without a write to any cell.
constexpr std::uint64_t kAllNull = ~std::uint64_t{0};

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

}  // namespace

// One column: its definition, the null bits, and three arrays of which only the one matching
// def.type ever grows. The other two stay without blocks, so indexing them is invalid; each access
// has to switch on the type first.
struct ClientDataSet::ColumnStore {
    explicit ColumnStore(FieldDef d) : def(std::move(d)) {}

    // Makes room for `rows` rows and returns the rows that now fit.
    std::size_t Grow(std::size_t rows, bool exact) {
        // Rounded up to whole words: 64 rows need one word, 65 need two.
        const std::size_t words = (rows + 63) / 64;
        std::size_t values = 0;
        if (exact) {
            nulls.Reserve(words, kAllNull);
        } else {
            nulls.Grow(words, kAllNull);
        }
        switch (def.type) {
            case FieldType::Integer:
                exact ? integers.Reserve(rows, 0) : integers.Grow(rows, 0);
                values = integers.Capacity();
                break;
            case FieldType::Text:
                exact ? texts.Reserve(rows, std::string()) : texts.Grow(rows, std::string());
                values = texts.Capacity();
                break;
            default:
                exact ? doubles.Reserve(rows, 0.0) : doubles.Grow(rows, 0.0);
                values = doubles.Capacity();
                break;
        }
        // The two arrays grow at their own pace, so the smaller one decides. After an exact Grow
        // for 100 rows there are 100 values and two mask words; growing to 101 then gives 200
        // values but still 128 null bits, and 128 is returned.
        return std::min(values, nulls.Capacity() * 64);
    }

    // Row 70 is bit 6 of word 1. The row must lie within the capacity.
    bool IsNull(std::size_t row) const { return (nulls[row >> 6] >> (row & 63)) & 1; }
    void MarkSet(std::size_t row) { nulls[row >> 6] &= ~(std::uint64_t{1} << (row & 63)); }

    // Sets the null bit and also wipes the stored value, so that a getter may skip the null test
    // for the column's own type.
    void MarkNull(std::size_t row) {
        nulls[row >> 6] |= std::uint64_t{1} << (row & 63);
        // A null cell reads as 0 or "" through the fast getters.
        switch (def.type) {
            case FieldType::Integer:
                integers[row] = 0;
                break;
            case FieldType::Text:
                texts[row].clear();
                break;
            default:
                doubles[row] = 0.0;
                break;
        }
    }

    FieldDef def;
    ChunkedArray<std::int64_t, kValueBlockShift> integers;
    ChunkedArray<double, kValueBlockShift> doubles;  // float and date-time columns
    ChunkedArray<std::string, kValueBlockShift> texts;
    ChunkedArray<std::uint64_t, kMaskBlockShift> nulls;  // a set bit is a null cell
};

// Constructor and destructor are defined here because ColumnStore, which the column pointers must
// be able to delete, is complete only in this file.
ClientDataSet::ClientDataSet() = default;

// The list is emptied before anyone is told, so an observer that calls RemoveObserver from
// TableDestroyed does not disturb the loop. This notice goes out even while the controls are
// disabled.
ClientDataSet::~ClientDataSet() {
    const auto observers = std::move(observers_);
    observers_.clear();
    for (TableObserver* observer : observers) observer->TableDestroyed();
}

// A notice that falls in a disabled stretch is dropped, not queued. DisableControls and
// EnableControls therefore call the observers directly instead of through here.
template <class F>
void ClientDataSet::Notify(F&& f) {
    if (disabledDepth_ > 0) return;
    // By index: an observer may unbind itself while it is told.
    for (std::size_t i = 0; i < observers_.size(); ++i) f(*observers_[i]);
}

void ClientDataSet::ClearDefinitions() { definitions_.clear(); }

void ClientDataSet::AddDefinition(const std::string& name, FieldType type, int size) {
    if (name.empty()) throw EDatabaseError("Column name missing");
    for (const FieldDef& def : definitions_) {
        if (SameFieldName(def.name, name)) {
            throw EDatabaseError("Duplicate column name " + Quoted(name));
        }
    }
    // An unknown type would otherwise fall into the default branches of ColumnStore and be stored
    // as doubles.
    if (type == FieldType::Unknown) {
        throw EDatabaseError("Column " + Quoted(name) + " is of an unknown type");
    }
    definitions_.push_back(FieldDef{name, type, size});
}

// Builds empty column stores from copies of the definitions; their blocks are allocated by the
// first Append or by Reserve. The notice comes last, so observers find the new columns in place
// and no rows.
void ClientDataSet::CreateDataSet() {
    if (active_) throw EDatabaseError("Cannot perform this operation on an open dataset");
    if (definitions_.empty()) {
        throw EDatabaseError("Cannot create a dataset without column definitions");
    }
    columns_.clear();
    columns_.reserve(definitions_.size());
    for (const FieldDef& def : definitions_) columns_.push_back(std::make_unique<ColumnStore>(def));
    rows_ = 0;
    capacity_ = 0;
    current_ = -1;
    eof_ = true;
    state_ = State::Browse;
    // Raised only after every column store exists, so a failed allocation above leaves the table
    // inactive.
    active_ = true;
    ++generation_;
    Notify([](TableObserver& o) { o.StructureChanged(); });
}

// Definitions, observers and the disable depth survive, so CreateDataSet can open the same layout
// again. Closing a closed table neither raises the generation nor sends a notice.
void ClientDataSet::Close() {
    if (!active_) return;
    active_ = false;
    columns_.clear();
    rows_ = 0;
    capacity_ = 0;
    current_ = -1;
    eof_ = true;
    state_ = State::Browse;
    ++generation_;
    Notify([](TableObserver& o) { o.StructureChanged(); });
}

void ClientDataSet::CheckActive() const {
    if (!active_) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void ClientDataSet::CheckRow(std::int64_t row) const {
    CheckActive();
    if (row < 0 || static_cast<std::size_t>(row) >= rows_) {
        throw EDatabaseError("Row " + std::to_string(row) + " out of range");
    }
}

const ClientDataSet::ColumnStore& ClientDataSet::CheckedColumn(int column) const {
    CheckActive();
    if (column < 0 || column >= ColumnCount()) {
        throw EDatabaseError("Column index " + std::to_string(column) + " out of range");
    }
    return *columns_[column];
}

// Outside Browse, current_ always names an existing row: Append sets it, and Edit on a table with
// rows finds it set. The setters rely on that and index with it unchecked.
ClientDataSet::ColumnStore& ClientDataSet::WritableColumn(int column) {
    CheckedColumn(column);
    if (state_ == State::Browse) throw EDatabaseError("Dataset not in edit or insert mode");
    return *columns_[column];
}

// capacity_ is the room of the tightest column, so one comparison per Append covers them all. It
// is updated after every column has grown; if one fails, the old figure still holds.
void ClientDataSet::EnsureCapacity(std::size_t rows) {
    if (rows <= capacity_) return;
    std::size_t fits = std::numeric_limits<std::size_t>::max();
    for (auto& column : columns_) fits = std::min(fits, column->Grow(rows, false));
    capacity_ = fits;
}

// Only makes room: the row count, the cursor and the state stay as they are, and a count of zero
// or less is ignored. It can replace the first block, which ends references and block pointers
// obtained earlier.
void ClientDataSet::Reserve(std::int64_t rows) {
    CheckActive();
    if (rows <= 0 || static_cast<std::size_t>(rows) <= capacity_) return;
    std::size_t fits = std::numeric_limits<std::size_t>::max();
    for (auto& column : columns_) fits = std::min(fits, column->Grow(rows, true));
    capacity_ = fits;
}

void ClientDataSet::Append() {
    CheckActive();
    // Room comes before the count, so a failed allocation leaves the table with the rows it had.
    // The new row needs no clearing, since growth filled its cells with nulls and empty values.
    EnsureCapacity(rows_ + 1);
    ++rows_;
    current_ = static_cast<std::int64_t>(rows_) - 1;
    eof_ = false;
    state_ = State::Insert;
    Notify([](TableObserver& o) { o.RowsAppended(); });
}

void ClientDataSet::Edit() {
    CheckActive();
    if (rows_ == 0) {
        Append();
        return;
    }
    // A row just appended stays in Insert; only browsing turns into Edit.
    if (state_ == State::Browse) state_ = State::Edit;
}

// The row is copied first, so all observers hear of the same cell even if one of them moves the
// cursor while it is told.
void ClientDataSet::CellSet(int column) {
    const std::int64_t row = current_;
    Notify([row, column](TableObserver& o) { o.CellChanged(row, column); });
}

// Converts by the column's type, then clears the null bit and sends the notice. A conversion that
// raises EVariantError skips both, so the cell keeps its earlier value and null bit.
void ClientDataSet::SetValue(int column, const Value& value) {
    ColumnStore& c = WritableColumn(column);
    const auto row = static_cast<std::size_t>(current_);
    if (value.IsNull()) {
        c.MarkNull(row);
        CellSet(column);
        return;
    }
    try {
        switch (c.def.type) {
            case FieldType::Integer:
                c.integers[row] = value.AsInteger();
                break;
            case FieldType::Text:
                c.texts[row] = value.TextPtr() != nullptr ? *value.TextPtr() : value.AsText();
                break;
            case FieldType::DateTime:
                // Text is tried as an ISO date and time first and stored as an OLE date. Other
                // text, and values that are no text, go through AsFloat, which takes the number as
                // days.
                if (const std::string* text = value.TextPtr()) {
                    if (const auto parts = ParseIsoDateTime(*text)) {
                        c.doubles[row] = EncodeOleDate(*parts);
                        break;
                    }
                }
                c.doubles[row] = value.AsFloat();
                break;
            default:
                c.doubles[row] = value.AsFloat();
                break;
        }
    } catch (const EVariantError& e) {
        throw EDatabaseError("Column " + Quoted(c.def.name) +
                             " cannot take the value: " + e.what());
    }
    c.MarkSet(row);
    CellSet(column);
}

void ClientDataSet::SetDateTime(int column, double oleDays) {
    ColumnStore& c = WritableColumn(column);
    // Float and date-time columns share the doubles array and take the number as it is, without
    // building a Value. For the other types SetValue converts, marks and notifies, hence the
    // return.
    if (c.def.type != FieldType::Float && c.def.type != FieldType::DateTime) {
        SetValue(column, Value::DateTime(oleDays));
        return;
    }
    const auto row = static_cast<std::size_t>(current_);
    c.doubles[row] = oleDays;
    c.MarkSet(row);
    CellSet(column);
}

void ClientDataSet::SetFloat(int column, double value) {
    ColumnStore& c = WritableColumn(column);
    // As in SetDateTime, but the detour hands over a plain float, so an integer or text column
    // converts a number and not a date.
    if (c.def.type != FieldType::Float && c.def.type != FieldType::DateTime) {
        SetValue(column, Value::Float(value));
        return;
    }
    const auto row = static_cast<std::size_t>(current_);
    c.doubles[row] = value;
    c.MarkSet(row);
    CellSet(column);
}

void ClientDataSet::SetNull(int column) {
    ColumnStore& c = WritableColumn(column);
    c.MarkNull(static_cast<std::size_t>(current_));
    CellSet(column);
}

void ClientDataSet::First() {
    CheckActive();
    state_ = State::Browse;
    if (rows_ == 0) {
        eof_ = true;
        return;
    }
    current_ = 0;
    eof_ = false;
    Notify([](TableObserver& o) { o.CursorMoved(); });
}

// With three rows, First stands on row 0, two calls reach row 2, and the third leaves the cursor
// there and sets the end flag without a CursorMoved. An empty table has current_ at -1 and gets
// the flag at once.
void ClientDataSet::Next() {
    CheckActive();
    state_ = State::Browse;
    if (current_ + 1 >= static_cast<std::int64_t>(rows_)) {
        eof_ = true;
        return;
    }
    ++current_;
    eof_ = false;
    Notify([](TableObserver& o) { o.CursorMoved(); });
}

void ClientDataSet::MoveTo(std::int64_t row) {
    // Checked before anything changes, so a refused row leaves cursor and edit state alone.
    CheckRow(row);
    state_ = State::Browse;
    current_ = row;
    eof_ = false;
    Notify([](TableObserver& o) { o.CursorMoved(); });
}

std::int64_t ClientDataSet::RecordCount() const {
    CheckActive();
    return static_cast<std::int64_t>(rows_);
}

// The reference points into the column store and ends with Close or the next CreateDataSet.
const FieldDef& ClientDataSet::Column(int index) const { return CheckedColumn(index).def; }

Value ClientDataSet::ValueAt(std::int64_t row, int column) const {
    const ColumnStore& c = CheckedColumn(column);
    CheckRow(row);
    const auto r = static_cast<std::size_t>(row);
    // The bit has to be asked first, because a null cell's stored 0 or "" looks like a real value.
    if (c.IsNull(r)) return Value();
    switch (c.def.type) {
        case FieldType::Integer:
            return Value::Integer(c.integers[r]);
        case FieldType::Text:
            return Value::Text(c.texts[r]);
        case FieldType::DateTime:
            return Value::DateTime(c.doubles[r]);
        default:
            return Value::Float(c.doubles[r]);
    }
}

bool ClientDataSet::IsNull(std::int64_t row, int column) const {
    const ColumnStore& c = CheckedColumn(column);
    CheckRow(row);
    return c.IsNull(static_cast<std::size_t>(row));
}

// Numeric columns skip the null test, since their null cells hold 0. Integers are widened to
// double, which is exact up to 2^53. Text is converted on each call, and a failure is raised again
// with the column's name.
double ClientDataSet::Float(std::int64_t row, int column) const {
    const ColumnStore& c = CheckedColumn(column);
    CheckRow(row);
    const auto r = static_cast<std::size_t>(row);
    switch (c.def.type) {
        case FieldType::Float:
        case FieldType::DateTime:
            return c.doubles[r];
        case FieldType::Integer:
            return static_cast<double>(c.integers[r]);
        default:
            // A null text is stored as "", which must not reach the conversion.
            if (c.IsNull(r)) return 0.0;
            try {
                return Value::Text(c.texts[r]).AsFloat();
            } catch (const EVariantError& e) {
                throw EDatabaseError("Column " + Quoted(c.def.name) + ": " + e.what());
            }
    }
}

std::int64_t ClientDataSet::Integer(std::int64_t row, int column) const {
    const ColumnStore& c = CheckedColumn(column);
    CheckRow(row);
    const auto r = static_cast<std::size_t>(row);
    if (c.def.type == FieldType::Integer) return c.integers[r];
    // Answered here because ValueAt would return a null Value for the conversion below.
    if (c.IsNull(r)) return 0;
    try {
        return ValueAt(row, column).AsInteger();
    } catch (const EVariantError& e) {
        throw EDatabaseError("Column " + Quoted(c.def.name) + ": " + e.what());
    }
}

// Returns the stored string itself, not a copy, which is why other column types are refused
// instead of converted. The reference lasts until the cell is set or the storage moves or goes;
// growth of the first block moves it.
const std::string& ClientDataSet::Text(std::int64_t row, int column) const {
    const ColumnStore& c = CheckedColumn(column);
    CheckRow(row);
    if (c.def.type != FieldType::Text) {
        throw EDatabaseError("Column " + Quoted(c.def.name) + " is not a text column");
    }
    return c.texts[static_cast<std::size_t>(row)];
}

namespace {

// Value block k and null-bit block k cover the same rows.
template <class T, class Values, class Nulls>
ColumnBlocks<T> BlocksOf(const Values& values, const Nulls& nulls, std::size_t rows) {
    static_assert(Values::kBlock == Nulls::kBlock * 64);
    ColumnBlocks<T> out;
    out.blockRows = Values::kBlock;
    out.rows = rows;
    // Counted from the rows, not from the blocks allocated, since Reserve may have made more:
    // 10,000 rows give two blocks, no rows give none. The first block can be shorter than
    // blockRows while it is the only one, so readers must stop at rows.
    const std::size_t count = (rows + Values::kBlock - 1) / Values::kBlock;
    out.blocks.reserve(count);
    for (std::size_t k = 0; k < count; ++k) out.blocks.push_back({values.Block(k), nulls.Block(k)});
    return out;
}

}  // namespace

ColumnBlocks<double> ClientDataSet::NumberBlocks(int column) const {
    const ColumnStore& c = CheckedColumn(column);
    if (c.def.type != FieldType::Float && c.def.type != FieldType::DateTime) {
        throw EDatabaseError("Column " + Quoted(c.def.name) + " holds no numbers");
    }
    return BlocksOf<double>(c.doubles, c.nulls, rows_);
}

ColumnBlocks<std::int64_t> ClientDataSet::IntegerBlocks(int column) const {
    const ColumnStore& c = CheckedColumn(column);
    if (c.def.type != FieldType::Integer) {
        throw EDatabaseError("Column " + Quoted(c.def.name) + " holds no integers");
    }
    return BlocksOf<std::int64_t>(c.integers, c.nulls, rows_);
}

void ClientDataSet::DisableControls() {
    // The depth goes up before the observers are told, so changes they make in response are
    // already silent.
    if (++disabledDepth_ == 1) {
        for (std::size_t i = 0; i < observers_.size(); ++i) observers_[i]->ControlsDisabled();
    }
}

void ClientDataSet::EnableControls() {
    // A surplus call is ignored, so the depth cannot go negative and a later Disable still counts
    // from zero.
    if (disabledDepth_ == 0) return;
    if (--disabledDepth_ == 0) {
        for (std::size_t i = 0; i < observers_.size(); ++i) observers_[i]->ControlsEnabled();
    }
}

std::string CellDisplayText(const ClientDataSet& table, const DisplayFormatter& formatter,
                            std::int64_t row, int column) {
    // Without this test a null number would show as 0, because that is what the getters return for
    // it.
    if (table.IsNull(row, column)) return std::string();
    switch (table.Column(column).type) {
        case FieldType::Integer:
            return formatter.Integer(table.Integer(row, column));
        case FieldType::Float:
            return formatter.Float(table.Float(row, column));
        case FieldType::DateTime:
            return formatter.DateTime(table.DateTime(row, column));
        default:
            return table.Text(row, column);
    }
}

// Null and repeated pointers are ignored, so each observer is told once per notice. The table does
// not own observers; one that dies first must remove itself.
void ClientDataSet::AddObserver(TableObserver* observer) {
    if (observer != nullptr &&
        std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

void ClientDataSet::RemoveObserver(TableObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

}  // namespace verlanto

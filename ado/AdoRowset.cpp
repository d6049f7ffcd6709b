/*
 * Copies an open ADO recordset into memory, column by column, so the result no longer depends on
 * the recordset once reading ends. ReadRecordset has ReadColumns build one empty ColumnStore per
 * field, then fetches blocks with GetRows, and AppendBlock spreads each block over the columns.
 * Only after a block has been appended to all columns does AddRows raise the row count that
 * AdoResultSet checks its callers against. Every failed check goes through the caller's `fail`,
 * which has to throw: the statements after it use the pointers and counts that were just found
 * bad.
 */
#include "ado/AdoRowset.h"

#include <adoint.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ado/VariantValue.h"
#include "datasource/Errors.h"
#include "datasource/Provider.h"
#include "platform/win/Com.h"
#include "platform/win/WideText.h"

namespace verlanto {

namespace {

// One column, stored by the kind of its values: numbers and date-times as doubles,
// integers as int64, texts as strings, each with a null flag. A cell that does not fit the
// column's kind (a provider may mix types in one column) turns the column into plain
// values, keeping what it held.
class ColumnStore {
  public:
    // Selects which vector holds the cells. A column starts with the kind of its declared type and
    // can change once, to Any; there is no way back.
    enum class Kind { Number, Date, Integer, Text, Any };

    // Types without storage of their own, such as Unknown, start as Any and hold a Value per row
    // from the first cell on.
    explicit ColumnStore(FieldDef def) : def_(std::move(def)) {
        switch (def_.type) {
            case FieldType::Float:
                kind_ = Kind::Number;
                break;
            case FieldType::DateTime:
                kind_ = Kind::Date;
                break;
            case FieldType::Integer:
                kind_ = Kind::Integer;
                break;
            case FieldType::Text:
                kind_ = Kind::Text;
                break;
            default:
                kind_ = Kind::Any;
                break;
        }
    }

    const FieldDef& Def() const { return def_; }

    // Grows capacity only, so a wrong row estimate costs memory or time but never changes the
    // content. Any keeps its nulls inside the values and therefore leaves nulls_ alone.
    void Reserve(std::size_t rows) {
        switch (kind_) {
            case Kind::Number:
            case Kind::Date:
                numbers_.reserve(rows);
                break;
            case Kind::Integer:
                integers_.reserve(rows);
                break;
            case Kind::Text:
                texts_.reserve(rows);
                break;
            case Kind::Any:
                values_.reserve(rows);
                break;
        }
        if (kind_ != Kind::Any) nulls_.reserve(rows);
    }

    // Adds exactly one row, whatever the cell holds. A cell of the exact VARIANT type expected for
    // the column is stored without building a Value; everything else is converted by
    // ValueFromVariant and placed by AppendValue, which may change the column's kind.
    void Append(const VARIANT& cell) {
        const VARTYPE type = V_VT(&cell);
        if (type == VT_NULL || type == VT_EMPTY) {
            AppendNull();
            return;
        }
        switch (kind_) {
            case Kind::Number:
                if (type == VT_R8) return AppendNumber(V_R8(&cell));
                break;
            case Kind::Date:
                if (type == VT_DATE) return AppendNumber(DaysFromAutomationDate(V_DATE(&cell)));
                break;
            case Kind::Integer:
                if (type == VT_I4) return AppendInteger(V_I4(&cell));
                break;
            case Kind::Text:
                if (type == VT_BSTR) {
                    // A null BSTR is an empty string by convention, so it is stored as empty text
                    // and not as a null. The length comes from SysStringLen because a BSTR may
                    // contain zero characters.
                    const BSTR text = V_BSTR(&cell);
                    texts_.push_back(Utf8FromWide(text, text ? SysStringLen(text) : 0));
                    nulls_.push_back(0);
                    return;
                }
                break;
            case Kind::Any:
                break;
        }
        // The conversion runs before anything is stored, so a cell that cannot be converted throws
        // with the column still at its previous length.
        AppendValue(ValueFromVariant(cell));
    }

    // The cells of one block for this column, `stride` VARIANTs apart. Numbers, dates and
    // integers of the column's own type are written straight into storage grown once per
    // block; the first other cell hands the rest of the block to Append.
    void AppendStrided(const VARIANT* cell, long rows, long stride) {
        if (kind_ != Kind::Number && kind_ != Kind::Date && kind_ != Kind::Integer) {
            for (long r = 0; r < rows; ++r, cell += stride) Append(*cell);
            return;
        }
        // The null flags count the rows of a typed column, so their size is the index of this
        // block's first row.
        const std::size_t base = nulls_.size();
        const bool integers = kind_ == Kind::Integer;
        // The one VARIANT type the loop below copies directly. An integer column whose provider
        // sends VT_I2 or VT_DECIMAL, for instance, leaves the loop at its first such cell.
        const VARTYPE own = kind_ == Kind::Number ? VT_R8 : kind_ == Kind::Date ? VT_DATE : VT_I4;
        nulls_.resize(base + static_cast<std::size_t>(rows));
        if (integers)
            integers_.resize(nulls_.size());
        else
            numbers_.resize(nulls_.size());
        std::uint8_t* nulls = nulls_.data() + base;
        for (long r = 0; r < rows; ++r, cell += stride) {
            const VARTYPE type = V_VT(cell);
            if (type == own) {
                nulls[r] = 0;
                if (own == VT_R8)
                    numbers_[base + r] = V_R8(cell);
                else if (own == VT_DATE)
                    numbers_[base + r] = DaysFromAutomationDate(V_DATE(cell));
                else
                    integers_[base + r] = V_I4(cell);
            } else if (type == VT_NULL || type == VT_EMPTY) {
                // A null still occupies a slot in the value vector; the 0 written there is a
                // placeholder that keeps both vectors on the same row index.
                nulls[r] = 1;
                if (integers)
                    integers_[base + r] = 0;
                else
                    numbers_[base + r] = 0;
            } else {
                // The storage was grown for the whole block, but Append adds at the end, so the
                // unfilled tail has to go first. With base 100 and the odd cell at r = 3, both
                // vectors shrink to 103 and Append writes row 103 next; without the cut it would
                // land behind the block's empty slots.
                const std::size_t kept = base + static_cast<std::size_t>(r);
                nulls_.resize(kept);
                if (integers)
                    integers_.resize(kept);
                else
                    numbers_.resize(kept);
                // Carries on with the same r and cell, so the odd cell itself is appended too.
                // Append looks at the kind for each cell, which matters because any of these calls
                // may turn the column into Any.
                for (; r < rows; ++r, cell += stride) Append(*cell);
                return;
            }
        }
    }

    // Does not check the row; AdoResultSet::CheckCell does that first. Any is handled before the
    // null flags are read because nulls_ is empty for such a column.
    Value Get(std::int64_t row) const {
        const auto r = static_cast<std::size_t>(row);
        if (kind_ == Kind::Any) return values_[r];
        if (nulls_[r]) return Value();
        switch (kind_) {
            case Kind::Number:
                return Value::Float(numbers_[r]);
            case Kind::Date:
                return Value::DateTime(numbers_[r]);
            case Kind::Integer:
                return Value::Integer(integers_[r]);
            case Kind::Text:
                return Value::Text(texts_[r]);
            case Kind::Any:
                break;
        }
        return Value();
    }

    // Returns false for a null and leaves `out` untouched. Dates come out as their day number, and
    // integers beyond 2^53 may be rounded. Text and Any columns take the slower way through a
    // Value and its AsFloat.
    bool GetDouble(std::int64_t row, double& out) const {
        const auto r = static_cast<std::size_t>(row);
        switch (kind_) {
            case Kind::Number:
            case Kind::Date:
                if (nulls_[r]) return false;
                out = numbers_[r];
                return true;
            case Kind::Integer:
                if (nulls_[r]) return false;
                out = static_cast<double>(integers_[r]);
                return true;
            default: {
                const Value value = Get(row);
                if (value.IsNull()) return false;
                out = value.AsFloat();
                return true;
            }
        }
    }

  private:
    // Adds a placeholder to the value vector together with the flag, so that row r means the same
    // cell in both.
    void AppendNull() {
        if (kind_ == Kind::Any) {
            values_.emplace_back();
            return;
        }
        switch (kind_) {
            case Kind::Number:
            case Kind::Date:
                numbers_.push_back(0);
                break;
            case Kind::Integer:
                integers_.push_back(0);
                break;
            case Kind::Text:
                texts_.emplace_back();
                break;
            case Kind::Any:
                break;
        }
        nulls_.push_back(1);
    }
    void AppendNumber(double value) {
        numbers_.push_back(value);
        nulls_.push_back(0);
    }
    void AppendInteger(std::int64_t value) {
        integers_.push_back(value);
        nulls_.push_back(0);
    }

    // A converted value: kept in the column's own storage when it fits, else the column
    // becomes plain values.
    void AppendValue(Value value) {
        // A Number column also accepts whole numbers: a VT_I4 cell of 7 arrives here as Integer 7
        // and is stored as 7.0. An Integer column does not accept a Float, since storing 2.5 there
        // would lose the fraction.
        const FieldType type = value.Type();
        if (kind_ == Kind::Number && (type == FieldType::Float || type == FieldType::Integer)) {
            return AppendNumber(value.AsFloat());
        }
        if (kind_ == Kind::Integer && type == FieldType::Integer) {
            return AppendInteger(value.AsInteger());
        }
        // The check that follows uses the declared type, not the kind, because def_ stays the same
        // after the switch: a Float column that went plain over a text cell still stores a later
        // integer 5 as 5.0.
        if (kind_ != Kind::Any) BecomeAny();
        // Numbers of a float column stay floats, whatever width the provider sent.
        if (def_.type == FieldType::Float && type == FieldType::Integer)
            value = Value::Float(value.AsFloat());
        values_.push_back(std::move(value));
    }

    // Rebuilds the rows held so far as Values, a cost paid at most once per column. An Integer
    // column gets here, for example, when an unsigned 64-bit cell exceeds the signed range and is
    // converted to a Float.
    void BecomeAny() {
        const std::size_t rows = nulls_.size();
        std::vector<Value> values;
        values.reserve(rows + 1);
        // Get picks the vector by kind_, so all rows must be read before kind_ changes and before
        // the typed vectors are emptied. The extra place reserved above is for the cell that
        // caused the switch.
        for (std::size_t r = 0; r < rows; ++r) values.push_back(Get(static_cast<std::int64_t>(r)));
        kind_ = Kind::Any;
        values_ = std::move(values);
        numbers_ = {};
        integers_ = {};
        texts_ = {};
        nulls_ = {};
    }

    FieldDef def_;
    // Decides which of the vectors below is in use; the other value vectors stay empty.
    Kind kind_;
    // Shared by Number and Date; a date is held as a plain count of days, already converted by
    // DaysFromAutomationDate.
    std::vector<double> numbers_;
    std::vector<std::int64_t> integers_;
    std::vector<std::string> texts_;
    // One entry per row, 1 for a null, for every kind but Any. Its size serves as the row count,
    // so it must grow and shrink together with the value vector.
    std::vector<std::uint8_t> nulls_;
    std::vector<Value> values_;
};

// Presents the columns as one table. Reading is const; Columns and AddRows are there for
// ReadRecordset while it fills the object, before callers receive it as a pointer to const.
class AdoResultSet : public ResultSet {
  public:
    explicit AdoResultSet(std::vector<ColumnStore> columns) : columns_(std::move(columns)) {}
    int ColumnCount() const override { return static_cast<int>(columns_.size()); }
    const FieldDef& Column(int column) const override {
        return columns_.at(static_cast<std::size_t>(column)).Def();
    }
    std::int64_t RowCount() const override { return rows_; }
    Value Get(std::int64_t row, int column) const override {
        CheckCell(row, column);
        return columns_[static_cast<std::size_t>(column)].Get(row);
    }
    bool GetDouble(std::int64_t row, int column, double& out) const override {
        CheckCell(row, column);
        return columns_[static_cast<std::size_t>(column)].GetDouble(row, out);
    }

    std::vector<ColumnStore>& Columns() { return columns_; }
    // To be called after every column has received the rows, since rows_ is what makes them
    // reachable through Get.
    void AddRows(std::int64_t rows) { rows_ += rows; }

  private:
    // Guards the unchecked vector access in ColumnStore. The limit is rows_, so rows appended but
    // not yet counted by AddRows are refused as well.
    void CheckCell(std::int64_t row, int column) const {
        if (row < 0 || row >= rows_ || column < 0 || column >= ColumnCount())
            throw EDatabaseError("No such cell in the result");
    }
    std::vector<ColumnStore> columns_;
    std::int64_t rows_ = 0;
};

// Creates the columns in field order, which AppendBlock relies on when it matches a block's field
// index to a column.
std::vector<ColumnStore> ReadColumns(_ADORecordset* recordset, const AdoFailure& fail) {
    ComPtr<ADOFields> fields;
    HRESULT hr = recordset->get_Fields(fields.Out());
    // A call can report success and still give no object; E_POINTER then stands in for the missing
    // error code.
    if (FAILED(hr) || !fields) fail(FAILED(hr) ? hr : E_POINTER, "reading the result's fields");
    long count = 0;
    if (FAILED(hr = fields->get_Count(&count))) fail(hr, "counting the result's fields");
    std::vector<ColumnStore> columns;
    columns.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (long i = 0; i < count; ++i) {
        const VARIANT index = IntegerArgument(i);
        ComPtr<ADOField> field;
        hr = fields->get_Item(index, field.Out());
        if (FAILED(hr) || !field)
            fail(FAILED(hr) ? hr : E_POINTER, "reading a field of the result");
        Bstr name;
        DataTypeEnum type = adEmpty;
        ADO_LONGPTR size = 0;
        BYTE precision = 0, scale = 0;
        if (FAILED(hr = field->get_Name(name.Out()))) fail(hr, "reading a field's name");
        if (FAILED(hr = field->get_Type(&type))) fail(hr, "reading a field's type");
        // Size, precision and scale only describe the column; a provider that does not
        // tell them leaves them 0.
        field->get_DefinedSize(&size);
        field->get_Precision(&precision);
        field->get_NumericScale(&scale);
        FieldDef def;
        def.name = Utf8FromWide(name.View());
        def.type = FieldTypeFromAdo(type, precision, scale);
        // Only text columns get a size. The provider's value can be 64 bits wide, so anything not
        // positive or not below INT_MAX becomes 0 instead of being cut down to an int.
        def.size = IsAdoTextType(type) && size > 0 && size < INT_MAX ? static_cast<int>(size) : 0;
        columns.emplace_back(std::move(def));
    }
    return columns;
}

// The cells of one GetRows block, indexed [field][row], appended column by column. The
// block's element (field f, row r) lies at f + r * fields: the leftmost index of a
// SAFEARRAY varies fastest.
long AppendBlock(SAFEARRAY* block, std::vector<ColumnStore>& columns, const AdoFailure& fail) {
    if (block == nullptr || SafeArrayGetDim(block) != 2)
        fail(E_UNEXPECTED, "reading a block of rows");
    // The starting bounds describe an empty range, so a bound that cannot be read does not leave a
    // random count behind. Dimension 1 is the field and dimension 2 the row.
    LONG fieldLower = 0, fieldUpper = -1, rowLower = 0, rowUpper = -1;
    SafeArrayGetLBound(block, 1, &fieldLower);
    SafeArrayGetUBound(block, 1, &fieldUpper);
    SafeArrayGetLBound(block, 2, &rowLower);
    SafeArrayGetUBound(block, 2, &rowUpper);
    const long fields = fieldUpper - fieldLower + 1;
    const long rows = rowUpper >= rowLower ? rowUpper - rowLower + 1 : 0;
    // Must hold before any cell is touched: the field count is both the index limit for `columns`
    // and the distance between two rows of one column.
    if (fields != static_cast<long>(columns.size())) fail(E_UNEXPECTED, "reading a block of rows");
    void* data = nullptr;
    HRESULT hr = SafeArrayAccessData(block, &data);
    if (FAILED(hr)) fail(hr, "reading a block of rows");
    const auto* cells = static_cast<const VARIANT*>(data);
    // Converting a cell can throw, and the array has to be unlocked on that path too, because a
    // locked SAFEARRAY cannot be destroyed.
    try {
        // With 3 fields, column 1 starts at cell 1 and continues at 4, 7 and so on, so its row 2
        // is cell 1 + 2 * 3 = 7.
        for (long f = 0; f < fields; ++f)
            columns[static_cast<std::size_t>(f)].AppendStrided(cells + f, rows, fields);
    } catch (...) {
        SafeArrayUnaccessData(block);
        throw;
    }
    SafeArrayUnaccessData(block);
    return rows;
}

}  // namespace

// Starts at the recordset's current record and leaves it at the end; closing the recordset stays
// with the caller.
std::shared_ptr<const ResultSet> ReadRecordset(_ADORecordset* recordset, const AdoFailure& fail,
                                               long blockRows) {
    LONG state = adStateClosed;
    HRESULT hr = recordset->get_State(&state);
    if (FAILED(hr)) fail(hr, "reading the result's state");
    // The state is a set of flags, so the open bit is tested by itself; an open recordset may
    // carry others as well.
    if ((state & adStateOpen) == 0) return nullptr;

    auto result = std::make_shared<AdoResultSet>(ReadColumns(recordset, fail));
    std::vector<ColumnStore>& columns = result->Columns();
    ADO_LONGPTR expected = 0;
    // The count is only a hint for reserving storage. ADO gives -1 when it cannot tell, and a
    // failure is ignored, because the loop below finds the end by EOF.
    if (SUCCEEDED(recordset->get_RecordCount(&expected)) && expected > 0) {
        for (ColumnStore& column : columns) column.Reserve(static_cast<std::size_t>(expected));
    }
    // Without columns there is no cell to fetch, so an open recordset with no fields yields a
    // result of 0 rows rather than nullptr.
    if (columns.empty()) return result;
    for (;;) {
        VARIANT_BOOL eof = VARIANT_TRUE;
        if (FAILED(hr = recordset->get_EOF(&eof))) fail(hr, "reading the rows");
        if (eof != VARIANT_FALSE) break;
        // Declared inside the loop so that each block is freed before the next is fetched; at most
        // one block of VARIANTs exists at a time.
        ScopedVariant block;
        // GetRows moves the recordset past the rows it returned, which is what advances the loop.
        // With blocks of 4096, 10000 rows arrive as 4096, 4096 and 1808. The two missing arguments
        // mean from the current record and all fields.
        hr = recordset->GetRows(blockRows, MissingArgument(), MissingArgument(), block.Out());
        if (FAILED(hr)) fail(hr, "reading the rows");
        // AppendBlock reads the memory as VARIANTs, so an array of any other element type must be
        // stopped here.
        if (V_VT(&block.Get()) != (VT_ARRAY | VT_VARIANT)) fail(E_UNEXPECTED, "reading the rows");
        const long rows = AppendBlock(V_ARRAY(&block.Get()), columns, fail);
        result->AddRows(rows);
        if (rows == 0) break;  // a recordset that claims more rows but gives none
    }
    return result;
}

}  // namespace verlanto

/*
 * Walks a complete result set with a cursor, row by row or in blocks. position_ runs from 0 to
 * rowCount_, and standing at rowCount_ means EOF. Fields and FieldDouble read the row at
 * position_, while GetRows starts at the row it is given and leaves position_ behind its block.
 * SetRowset replaces the rowset and resets the cursor and the cached columns with it.
 */
#include "datasource/Recordset.h"

#include "datasource/Errors.h"
#include "datasource/Provider.h"
#include "datasource/TextCompare.h"

namespace verlanto {

namespace {

// The rowset of a recordset object that has none yet.
class NoRows : public ResultSet {
  public:
    int ColumnCount() const override { return 0; }
    const FieldDef& Column(int) const override {
        throw EOleException("The recordset has no fields");
    }
    std::int64_t RowCount() const override { return 0; }
    Value Get(std::int64_t, int) const override { return Value(); }
};

}  // namespace

// NoRows keeps result_ non-null, so Result() and the field methods can dereference it without a
// check; with no rows, Eof() is true from the start.
Recordset::Recordset() : result_(std::make_shared<NoRows>()) {}

Recordset::Recordset(std::shared_ptr<const ResultSet> result) { SetRowset(std::move(result)); }

void Recordset::SetRowset(std::shared_ptr<const ResultSet> result) {
    // The check comes before any change, so a refused null leaves the recordset as it was.
    if (!result) throw EOleException("The rowset is empty");
    result_ = std::move(result);
    rowCount_ = result_->RowCount();
    position_ = 0;
    // Column numbers cached for the old rowset could point at other fields in the new one.
    resolvedFields_.clear();
    resolvedColumns_.clear();
}

Recordset::~Recordset() = default;

void Recordset::MoveNext() {
    if (Eof())
        throw EOleException("Either BOF or EOF is True, or the current record has been deleted.");
    ++position_;
}

int Recordset::FieldCount() const { return result_->ColumnCount(); }

const FieldDef& Recordset::Field(int index) const {
    if (index < 0 || index >= result_->ColumnCount()) {
        throw EOleException(
            "Item cannot be found in the collection corresponding to the requested name or "
            "ordinal. (field " +
            std::to_string(index) + ")");
    }
    return result_->Column(index);
}

int Recordset::FieldIndex(const std::string& name) const {
    const int count = result_->ColumnCount();
    // The exact pass covers all columns first: with columns "ab" and "AB", the name "AB" finds
    // index 1, although index 0 would match without regard to case.
    for (int i = 0; i < count; ++i) {
        if (result_->Column(i).name == name) return i;
    }
    for (int i = 0; i < count; ++i) {
        if (SameFieldName(result_->Column(i).name, name)) return i;
    }
    return -1;
}

void Recordset::CheckCurrent() const {
    if (Eof())
        throw EOleException("Either BOF or EOF is True, or the current record has been deleted.");
}

Value Recordset::Fields(int index) const {
    CheckCurrent();
    // Called for its range check alone, before the index reaches the result.
    Field(index);
    return result_->Get(position_, index);
}

bool Recordset::FieldDouble(int index, double& out) const {
    CheckCurrent();
    Field(index);
    return result_->GetDouble(position_, index, out);
}

const std::vector<int>& Recordset::ResolveFields(const std::vector<std::string>& fields) {
    if (!resolvedFields_.empty() && fields == resolvedFields_) return resolvedColumns_;
    std::vector<int> columns;
    columns.reserve(fields.size());
    for (const auto& name : fields) {
        const int index = FieldIndex(name);
        if (index < 0) {
            throw EOleException(
                "Item cannot be found in the collection corresponding to the requested name or "
                "ordinal. (field '" +
                QuoteForMessage(name) + "')");
        }
        columns.push_back(index);
    }
    // Stored only after every name is found, so an unknown name throws and leaves the earlier list
    // and its columns matching.
    resolvedFields_ = fields;
    resolvedColumns_ = std::move(columns);
    return resolvedColumns_;
}

RowBlock Recordset::GetRows(int rows, std::int64_t start, const std::vector<std::string>& fields) {
    if (start < 0 || start >= rowCount_) {
        throw EOleException("Either BOF or EOF is True, or the current record has been deleted.");
    }
    const std::vector<int>& columns = ResolveFields(fields);
    const std::int64_t available = rowCount_ - start;
    // A negative rows asks for all the rest, and too large a number is cut: of 10 rows, start 7
    // with rows 5 gives count 3 and moves position_ to 10, which is EOF.
    const int count = rows < 0 || rows > available ? static_cast<int>(available) : rows;
    RowBlock block(static_cast<int>(columns.size()), count);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        for (int r = 0; r < count; ++r)
            block.At(static_cast<int>(c), r) = result_->Get(start + r, columns[c]);
    }
    position_ = start + count;
    return block;
}

}  // namespace verlanto

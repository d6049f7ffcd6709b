#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datasource/Value.h"
#include "viewer/ColumnBlocks.h"

namespace verlanto {

class DisplayFormatter;

// What a control bound to a ClientDataSet hears of it. While the controls are
// disabled the table keeps quiet except for the two transitions, so that a long walk
// or fill costs the bound controls nothing; on ControlsEnabled they catch up at once.
class TableObserver {
  public:
    virtual void StructureChanged() {}  // created anew or closed
    virtual void RowsAppended() {}      // one call per appended row: keep it to a flag
    virtual void CellChanged(std::int64_t /*row*/, int /*column*/) {}
    virtual void CursorMoved() {}
    virtual void ControlsDisabled() {}
    virtual void ControlsEnabled() {}
    virtual void TableDestroyed() {}  // the observer is already removed

  protected:
    ~TableObserver() = default;
};

// The in-memory table behind the viewer's grid (ClientDataSet1) and its never-opened
// stand-by (ClientDataSet2): typed columns, rows in append order, no key, one cursor
// with an end flag. Values are stored by column (integers, doubles for floats and
// date-times, strings for texts) with a null bit per cell; a value set takes effect
// at once. Misuse raises EDatabaseError.
class ClientDataSet {
  public:
    ClientDataSet();
    ~ClientDataSet();
    ClientDataSet(const ClientDataSet&) = delete;
    ClientDataSet& operator=(const ClientDataSet&) = delete;

    // Column definitions: kept while the table is closed; CreateDataSet takes a copy.
    void ClearDefinitions();
    // Refuses an empty name, a name equal to a defined one without regard to letter
    // case, and a column of unknown type.
    void AddDefinition(const std::string& name, FieldType type, int size = 0);
    int DefinitionCount() const { return static_cast<int>(definitions_.size()); }

    void CreateDataSet();  // opens the table empty; must be closed and have definitions
    void Close();          // discards every row; harmless when closed
    bool Active() const { return active_; }
    // Bumped by every CreateDataSet and Close: a bound control that missed the
    // notifications tells from it whether its columns are stale.
    std::uint64_t Generation() const { return generation_; }

    // Prepares room for `rows` rows in every column (a caller that knows the row
    // count saves the growth of the first block).
    void Reserve(std::int64_t rows);

    void Append();  // an empty row after the last; it becomes the current row
    // Lets the current row be changed. On an empty table it appends a row, as the
    // row-by-row wide view relies on when the first tag brought no rows.
    void Edit();

    // Setters of the current row's column; the row must be appended or under edit.
    // A null value empties the cell; other values are converted to the column's
    // type, and one that cannot be taken raises an error naming the column.
    void SetValue(int column, const Value& value);
    void SetDateTime(int column, double oleDays);
    void SetFloat(int column, double value);
    void SetNull(int column);

    void First();  // row 0, end flag cleared; on an empty table the end flag stays set
    void Next();   // one row on; on the last row it stays there and sets the end flag
    void MoveTo(std::int64_t row);
    bool Eof() const { return !active_ || eof_; }
    std::int64_t CurrentRow() const { return active_ ? current_ : -1; }
    std::int64_t RecordCount() const;

    // The open table's columns; a closed table has none.
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    const FieldDef& Column(int index) const;

    Value ValueAt(std::int64_t row, int column) const;
    bool IsNull(std::int64_t row, int column) const;
    // Fast getters for the column's own type; a null cell gives 0 or "".
    double Float(std::int64_t row, int column) const;  // float and date-time columns
    double DateTime(std::int64_t row, int column) const { return Float(row, column); }
    std::int64_t Integer(std::int64_t row, int column) const;
    const std::string& Text(std::int64_t row, int column) const;
    // The open table's storage of a float or date-time column, or of an integer column,
    // for passes over many rows; valid until the table next changes.
    ColumnBlocks<double> NumberBlocks(int column) const;
    ColumnBlocks<std::int64_t> IntegerBlocks(int column) const;

    // Suspends the bound controls; calls nest and only the outermost Enable resumes.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disabledDepth_ > 0; }

    void AddObserver(TableObserver* observer);
    void RemoveObserver(TableObserver* observer);

  private:
    struct ColumnStore;
    enum class State { Browse, Edit, Insert };

    void CheckActive() const;
    void CheckRow(std::int64_t row) const;
    const ColumnStore& CheckedColumn(int column) const;
    ColumnStore& WritableColumn(int column);  // checks state and index
    void EnsureCapacity(std::size_t rows);
    void CellSet(int column);
    template <class F>
    void Notify(F&& f);

    std::vector<FieldDef> definitions_;
    std::vector<std::unique_ptr<ColumnStore>> columns_;
    std::vector<TableObserver*> observers_;
    std::size_t rows_ = 0;
    std::size_t capacity_ = 0;
    std::int64_t current_ = -1;
    bool eof_ = true;
    bool active_ = false;
    State state_ = State::Browse;
    int disabledDepth_ = 0;
    std::uint64_t generation_ = 0;
};

// A cell's text as the grid and the spreadsheet show it; a null cell gives "".
std::string CellDisplayText(const ClientDataSet& table, const DisplayFormatter& formatter,
                            std::int64_t row, int column);

}  // namespace verlanto

#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <vector>

#include "datasource/Value.h"
#include "platform/Regional.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/ResultTable.h"

namespace verlanto {

// The grid's view of one ClientDataSet. Appends, cell changes and cursor moves are
// only noted when the table reports them and announced together once the event loop
// runs, so a view that appends a million rows costs the grid one insertion. While the
// table's controls are disabled nothing is announced; enabling them brings the grid
// up to date in one step.
class GridModel : public QAbstractTableModel, private TableObserver {
    Q_OBJECT

  public:
    explicit GridModel(QObject* parent = nullptr);
    ~GridModel() override;

    // Binds the model to a table (nullptr: nothing); the grid gets fresh columns.
    void SetTable(ClientDataSet* table);
    ClientDataSet* Table() const { return table_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Parses the text to the column's type and sets the table's cell; the empty text
    // empties it. Text the column cannot take is refused and changes nothing.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  private:
    void StructureChanged() override;
    void RowsAppended() override;
    void CellChanged(std::int64_t row, int column) override;
    void CursorMoved() override;
    void ControlsEnabled() override;
    void TableDestroyed() override;

    void Schedule();
    void Flush();         // announces what the table did since the last announcement
    void ResetToTable();  // announces the table as it stands now
    bool Shows(int row, int column) const;  // a cell announced and still in the table
    QString CellText(int row, int column) const;
    void AnnounceCursor();

    ClientDataSet* table_ = nullptr;
    RegionalSettings regional_;   // read once, when the grid is made
    DisplayFormatter formatter_;  // compiled from regional_
    // What the views have been told: rows, columns and the table's generation.
    int rows_ = 0;
    std::vector<QString> titles_;
    std::vector<FieldType> types_;
    std::uint64_t generation_ = 0;
    int shownCursor_ = -1;
    // Not yet announced.
    bool flushQueued_ = false;
    bool cursorDirty_ = false;
    int dirtyTop_ = -1, dirtyBottom_ = -1, dirtyLeft_ = -1, dirtyRight_ = -1;
};

}  // namespace verlanto

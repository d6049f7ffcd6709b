#pragma once

#include <QString>
#include <QVariant>
#include <vector>

namespace verlanto {

// The header data of a data grid's model: the column titles across the top, from the
// left (so that a title cut at its end still shows its start) and whole in the tooltip,
// since a tag name is often wider than its column; down the side the row indicator, a
// mark on the current row and nothing on the others.
QVariant GridHeaderData(const std::vector<QString>& titles, int currentRow, int section,
                        Qt::Orientation orientation, int role);

}  // namespace verlanto

/*
 * Answers a grid model's header queries purely from the titles and current row passed in, keeping
 * no state between calls.
 */
#include "platform/ui/GridHeader.h"

namespace verlanto {

QVariant GridHeaderData(const std::vector<QString>& titles, int currentRow, int section,
                        Qt::Orientation orientation, int role) {
    if (orientation == Qt::Horizontal) {
        // With three titles, section 3 gets an invalid QVariant instead of reading past the end.
        if (section < 0 || section >= static_cast<int>(titles.size())) return {};
        switch (role) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole:
                return titles[section];
            case Qt::TextAlignmentRole:
                return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
            default:
                return {};
        }
    }
    if (role != Qt::DisplayRole) return {};
    // A currentRow that matches no section, such as -1, leaves the rows unmarked.
    return section == currentRow ? QString(QChar(0x25B6)) : QString();
}

}  // namespace verlanto

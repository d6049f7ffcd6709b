#include "viewer/ui/DBGrid.h"

#include <QActionEvent>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionHeaderV2>
#include <algorithm>

#include "datasource/OleDateTime.h"
#include "platform/ui/Guard.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/ResultTable.h"
#include "viewer/ui/DataSource.h"
#include "viewer/ui/GridModel.h"

namespace verlanto {

namespace {

// The column titles. The style draws a title wider than its column clipped, not cut
// with an ellipsis; the header cuts it itself, at the end the header's elide mode names.
class ColumnTitles : public QHeaderView {
  public:
    explicit ColumnTitles(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

    QString Shown(int logicalIndex) const {
        QStyleOptionHeaderV2 option;
        initStyleOption(&option);
        initStyleOptionForIndex(&option, logicalIndex);
        return option.text;
    }

  protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        QStyleOptionHeader section = *option;
        section.rect = QRect(0, 0, sectionSize(logicalIndex), height());
        const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &section, this);
        option->text = option->fontMetrics.elidedText(option->text, textElideMode(), label.width());
    }
};

}  // namespace

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), menu_(new QMenu(this)) {
    setShowGrid(true);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);

    auto* titles = new ColumnTitles(this);
    titles->setSectionsClickable(true);
    setHorizontalHeader(titles);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setDefaultSectionSize(kDefaultColumnWidth);
    titles->setHighlightSections(false);
    // A title wider than its column loses its end, never its start.
    titles->setTextElideMode(Qt::ElideRight);

    // Set once: a fixed height lets the grid place any row without asking the model.
    QHeaderView* indicator = verticalHeader();
    const int rowHeight = fontMetrics().height() + 4;
    indicator->setMinimumSectionSize(rowHeight);
    indicator->setDefaultSectionSize(rowHeight);
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setFixedWidth(fontMetrics().horizontalAdvance(QChar(0x25B6)) + 6);
    indicator->setHighlightSections(false);

    setContextMenuPolicy(Qt::CustomContextMenu);
    ConnectGuarded(this, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& at) { ShowContextMenu(at); });
}

DBGrid::~DBGrid() = default;

void DBGrid::SetDataSource(DataSource* source) {
    disconnect(freshColumns_);
    source_ = source;
    setModel(source != nullptr ? source->Model() : nullptr);
    // A reset means a table created anew or bound anew: its columns are fresh ones,
    // whatever widths the columns at the same places had.
    if (source != nullptr) {
        freshColumns_ = connect(source->Model(), &QAbstractItemModel::modelReset, this,
                                [this] { ResetColumnWidths(); });
    }
}

void DBGrid::ResetColumnWidths() {
    QHeaderView* titles = horizontalHeader();
    for (int column = 0; column < titles->count(); ++column) {
        titles->resizeSection(column, DefaultColumnWidth(column));
    }
}

int DBGrid::DefaultColumnWidth(int column) const {
    const ClientDataSet* table = source_ != nullptr ? source_->DataSet() : nullptr;
    if (table == nullptr || column < 0 || column >= table->ColumnCount())
        return kDefaultColumnWidth;
    const FieldDef& field = table->Column(column);
    const QFontMetrics metrics = fontMetrics();
    QString sample;
    switch (field.type) {
        case FieldType::DateTime: {
            // A date and time whose every field has two digits, in the user's formats.
            static const double kSample = EncodeOleDate({2000, 12, 28, 23, 58, 58, 0});
            sample = QString::fromStdString(DisplayFormatter().DateTime(kSample));
            break;
        }
        case FieldType::Float:
        case FieldType::Integer:
            sample = QString(10, QLatin1Char('0'));
            break;
        case FieldType::Text:
            sample = QString(std::clamp(field.size, 1, 32), QLatin1Char('x'));
            break;
        case FieldType::Unknown:
            break;
    }
    const int padding = 2 * metrics.horizontalAdvance(QLatin1Char(' ')) + 4;
    const int title = metrics.horizontalAdvance(QString::fromStdString(field.name));
    return std::max(
        {kDefaultColumnWidth, metrics.horizontalAdvance(sample) + padding, title + padding});
}

void DBGrid::actionEvent(QActionEvent* event) {
    // The menu follows the grid's actions, in their order.
    if (event->type() == QEvent::ActionAdded) {
        menu_->insertAction(event->before(), event->action());
    } else if (event->type() == QEvent::ActionRemoved) {
        menu_->removeAction(event->action());
    }
    QTableView::actionEvent(event);
}

void DBGrid::ShowContextMenu(const QPoint& at) {
    // A scroll area's request names a point of its viewport.
    if (!menu_->actions().isEmpty()) menu_->popup(viewport()->mapToGlobal(at));
}

void DBGrid::SetColumnWidth(int column, int width) { setColumnWidth(column, width); }

QString DBGrid::ShownTitle(int column) const {
    return static_cast<const ColumnTitles*>(horizontalHeader())->Shown(column);
}

}  // namespace verlanto

#include "selection/ui/Form3.h"

#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimeEdit>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "datasource/DataSet.h"
#include "datasource/Errors.h"
#include "datasource/OleDateTime.h"
#include "datasource/TextCompare.h"
#include "platform/Regional.h"
#include "platform/ui/Activation.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/Guard.h"
#include "selection/RequestBuilder.h"
#include "selection/ui/DataSetModel.h"
#include "selection/ui/SpinEdit.h"
#include "ui_Form3.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/TagColumns.h"
#include "viewer/ui/Form2.h"

namespace verlanto {

namespace {

constexpr int kTagIdColumnWidth = 64;
constexpr int kCellFontPixels = 8;
// The pickers were sized for a narrower face; this much condensing fits a whole
// date and time beside the spin buttons.
constexpr int kPickerFontStretch = 82;

// A picker pattern with ":" standing for the user's time separator. Letters of the
// separator are quoted, so that the picker does not take them for fields.
QString PickerFormat(const QString& pattern) {
    QString separator;
    for (const QChar c : QString::fromStdString(Regional().timeSeparator)) {
        if (c == QLatin1Char('\'')) {
            separator += QStringLiteral("''");
        } else if (c.isLetter()) {
            separator += QLatin1Char('\'') + c + QLatin1Char('\'');
        } else {
            separator += c;
        }
    }
    QString format = pattern;
    return format.replace(QLatin1Char(':'), separator);
}

// The pickers hold plain calendar times, as the archive's UTC time stamps are: no time
// of day is skipped or doubled where the local clock changes for daylight saving.
void UsePlainTimes(QDateTimeEdit* picker) {
    const QDateTime shown = picker->dateTime();
    picker->setTimeSpec(Qt::UTC);
    picker->setDateTime(QDateTime(shown.date(), shown.time(), Qt::UTC));
}

double OleDateOf(const QDateTime& value) {
    const QDate date = value.date();
    const QTime time = value.time();
    return EncodeOleDate(DateTimeParts{date.year(), date.month(), date.day(), time.hour(),
                                       time.minute(), time.second(), time.msec()});
}

double OleTimeOf(const QTime& time) {
    return EncodeOleDate(
        DateTimeParts{1899, 12, 30, time.hour(), time.minute(), time.second(), time.msec()});
}

}  // namespace

TForm3::TForm3(QWidget* parent)
    : QDialog(parent),
      ADODataSet1(std::make_unique<DataSet>()),
      DataSource1(new DataSetModel(this)),
      ui(std::make_unique<Ui::TForm3>()) {
    ui->setupUi(this);
    GroupBox1 = ui->GroupBox1;
    Splitter1 = ui->Splitter1;
    RadioGroup1 = ui->RadioGroup1;
    Edit1 = ui->Edit1;
    SpinEdit1 = ui->SpinEdit1;
    GroupBox2 = ui->GroupBox2;
    RadioGroup2 = ui->RadioGroup2;
    Label1 = ui->Label1;
    T = ui->T;
    BegDate = ui->BegDate;
    EndDate = ui->EndDate;
    TimeL = ui->TimeL;
    GroupBox3 = ui->GroupBox3;
    DBGrid1 = ui->DBGrid1;
    GroupBox4 = ui->GroupBox4;
    Edit2 = ui->Edit2;
    Button2 = ui->Button2;

    setFont(FormFont());
    // A fixed dialog frame with the close box only.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(584, 310);
    move(276, 178);
    setAttribute(Qt::WA_QuitOnClose, false);

    SpinEdit1->SetMinValue(1);
    SpinEdit1->SetMaxValue(9999);
    SpinEdit1->SetMaxLength(4);
    SpinEdit1->SetValue(3);

    RadioGroup1Items = new QButtonGroup(this);
    RadioGroup1Items->addButton(ui->RadioGroup1ID, 0);
    RadioGroup1Items->addButton(ui->RadioGroup1Name, 1);
    RadioGroup2Items = new QButtonGroup(this);
    RadioGroup2Items->addButton(ui->RadioGroup2Everything, 0);
    RadioGroup2Items->addButton(ui->RadioGroup2Interval, 1);
    RadioGroup2Items->addButton(ui->RadioGroup2LastData, 2);
    // The colour of an active window's border sets the tag choice apart.
    QPalette tagPalette = RadioGroup1->palette();
    tagPalette.setColor(QPalette::Window, tagPalette.color(QPalette::Midlight));
    RadioGroup1->setPalette(tagPalette);
    RadioGroup1->setAutoFillBackground(true);

    QFont pickerFont = FormFont();
    pickerFont.setStretch(kPickerFontStretch);
    for (QDateTimeEdit* picker : {BegDate, EndDate, static_cast<QDateTimeEdit*>(TimeL)}) {
        UsePlainTimes(picker);
        picker->setFont(pickerFont);
    }
    BegDate->setDisplayFormat(PickerFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EndDate->setDisplayFormat(PickerFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    TimeL->setDisplayFormat(PickerFormat(QStringLiteral("HH:mm:ss")));

    DataSource1->SetDataSet(ADODataSet1.get());
    SetUpTagGrid();

    // Only the user's clicks and changes start handlers; the values above raise none,
    // being set before these connections exist.
    ConnectGuarded(RadioGroup1Items, &QButtonGroup::idClicked, this, &TForm3::RadioGroup1Click);
    ConnectGuarded(RadioGroup2Items, &QButtonGroup::idClicked, this, &TForm3::RadioGroup2Click);
    ConnectGuarded(BegDate, &QDateTimeEdit::dateTimeChanged, this, &TForm3::BegDateChange);
    ConnectGuarded(EndDate, &QDateTimeEdit::dateTimeChanged, this, &TForm3::BegDateChange);
    ConnectGuarded(TimeL, &QDateTimeEdit::dateTimeChanged, this, &TForm3::BegDateChange);
    ConnectGuarded(DBGrid1, &QTableView::clicked, this, &TForm3::DBGrid1CellClick);
    ConnectGuarded(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
    RegisterActivation(this, [this] { FormActivate(); });
}

TForm3::~TForm3() = default;

void TForm3::SetUpTagGrid() {
    DBGrid1->setModel(DataSource1);
    QFont cellFont = FormFont();
    cellFont.setPixelSize(kCellFontPixels);
    DBGrid1->setFont(cellFont);

    QHeaderView* titles = DBGrid1->horizontalHeader();
    titles->setFont(FormFont());
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setHighlightSections(false);

    QHeaderView* indicator = DBGrid1->verticalHeader();
    const int rowHeight = std::max(DBGrid1->fontMetrics().height(), 11) + 4;
    indicator->setMinimumSectionSize(rowHeight);
    indicator->setDefaultSectionSize(rowHeight);
    indicator->setSectionResizeMode(QHeaderView::Fixed);
    indicator->setFixedWidth(QFontMetrics(FormFont()).horizontalAdvance(QChar(0x25B6)) + 6);
    indicator->setFont(FormFont());
    indicator->setHighlightSections(false);

    // The chosen row stays marked while another control has the focus.
    QPalette gridPalette = DBGrid1->palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
        gridPalette.setColor(QPalette::Inactive, role, gridPalette.color(QPalette::Active, role));
    }
    DBGrid1->setPalette(gridPalette);

    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { KeepFirstColumnCurrent(current); });
}

void TForm3::KeepFirstColumnCurrent(const QModelIndex& current) {
    // The grid selects whole rows; its current cell is always the tag's ValueID, the
    // value a click copies into the ID box.
    if (current.isValid() && current.column() != 0) {
        DBGrid1->selectionModel()->setCurrentIndex(current.siblingAtColumn(0),
                                                   QItemSelectionModel::NoUpdate);
        return;
    }
    DataSource1->SetCurrentRow(current.isValid() ? current.row() : -1);
}

void TForm3::BuildRequest() {
    RequestSelection selection;
    selection.tag = RadioGroup1Items->checkedId() == 0 ? RequestSelection::Tag::ById
                                                       : RequestSelection::Tag::ByName;
    selection.id = SpinEdit1->Value();
    selection.name = Edit1->text().toStdString();
    switch (RadioGroup2Items->checkedId()) {
        case 1:
            selection.time = RequestSelection::Time::Interval;
            break;
        case 2:
            selection.time = RequestSelection::Time::LastData;
            break;
        default:
            selection.time = RequestSelection::Time::Everything;
            break;
    }
    selection.begin = OleDateOf(BegDate->dateTime());
    selection.end = OleDateOf(EndDate->dateTime());
    selection.span = OleTimeOf(TimeL->time());
    Edit2->setText(QString::fromStdString(BuildRequestText(selection, TomorrowOleDate())));
    Edit2->setCursorPosition(0);
}

void TForm3::FormActivate() {
    // Whatever "Interval" shows, the pickers wait for a click in it.
    BegDate->setEnabled(false);
    EndDate->setEnabled(false);
    TimeL->setEnabled(false);

    if (Form1 == nullptr || Form2 == nullptr) {
        throw std::logic_error("The main window or the viewer does not exist.");
    }
    std::vector<std::string> classDatabases;
    Form1->GetClassDatabases(Form2->windowTitle().toStdString(), classDatabases);
    if (classDatabases.empty()) throw std::out_of_range("List index out of bounds (0)");

    // The same class on the same server: the open tag list is the one to show.
    bool readAnew = false;
    try {
        readAnew = OpenTagList(*ADODataSet1, classDatabases, Form1->Edit1->text().toStdString());
    } catch (...) {
        DataSource1->Clear();  // a list that could not be read shows nothing
        throw;
    }
    if (DataSource1->Loaded() && !readAnew) return;

    DataSource1->Load();
    if (DataSource1->rowCount() > 0) DBGrid1->setCurrentIndex(DataSource1->index(0, 0));
    if (DataSource1->columnCount() > 1) {
        DBGrid1->setColumnWidth(0, kTagIdColumnWidth);
        const int rest = DBGrid1->viewport()->width() - kTagIdColumnWidth;
        DBGrid1->resizeColumnToContents(1);
        if (DBGrid1->columnWidth(1) < rest) DBGrid1->setColumnWidth(1, rest);
    }
}

void TForm3::RadioGroup1Click() {
    const bool byId = RadioGroup1Items->checkedId() == 0;
    Edit1->setEnabled(!byId);
    SpinEdit1->setEnabled(byId);
}

void TForm3::RadioGroup2Click() {
    const int item = RadioGroup2Items->checkedId();
    BegDate->setEnabled(item == 1);
    EndDate->setEnabled(item == 1);
    TimeL->setEnabled(item == 2);
    BuildRequest();
}

void TForm3::BegDateChange() { BuildRequest(); }

void TForm3::DBGrid1CellClick() {
    const QModelIndex current = DBGrid1->currentIndex();
    if (!current.isValid()) return;
    if (DataSource1->columnCount() < 2) throw EDatabaseError("List index out of bounds (1)");
    const Value& id = DataSource1->At(current.row(), current.column());
    SpinEdit1->SetValue(id.IsNull() ? 0 : id.AsInteger());
    // Blanks and control characters around a name are not part of it.
    const std::string name = DataSource1->At(current.row(), 1).AsText();
    Edit1->setText(QString::fromStdString(std::string(TrimControls(name))));
    BuildRequest();
}

void TForm3::Button2Click() {
    BuildRequest();
    if (Form2 == nullptr) throw std::logic_error("The viewer does not exist.");
    Form2->Edit1->setText(Edit2->text());
    close();
}

}  // namespace verlanto

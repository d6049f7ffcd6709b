/*
 * Runs the archive viewer window: its buttons fill one result table through a plain, a slow wide
 * or a fast wide view, send that table to Excel, or export the archive to a CSV file. Inputs
 * gathers the request from the windows, and Archive hands the form's connection, command and data
 * set to each read. The grid sees the result table through the data source. Closing the window
 * shuts the table and the connection and brings the main window back.
 */
#include "viewer/ui/Form2.h"

#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "export/CsvExport.h"
#include "export/ExcelExport.h"
#include "platform/Messages.h"
#include "platform/TextFileWriter.h"
#include "platform/ui/Activation.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/Guard.h"
#include "selection/ui/Form3.h"
#include "sheet/DesktopExcel.h"
#include "trend/ui/TrendLauncher.h"
#include "ui_Form2.h"
#include "viewer/ArchiveViews.h"
#include "viewer/ResultTable.h"
#include "viewer/ui/DBGrid.h"
#include "viewer/ui/DataSource.h"
#include "viewer/ui/Form4.h"
#include "viewer/ui/SaveDialog.h"

namespace verlanto {

namespace {

// In pixels, twice the grid's least width of 64. A title that needs more is shown cut at its end.
constexpr int kTagColumnWidth = 128;

// The grid shows the stand-by table, that is nothing, for the life of the object, and
// the result table again afterwards, also when the work in between stops on an error.
class GridOnStandBy {
  public:
    GridOnStandBy(DataSource& source, ClientDataSet& standBy, ClientDataSet& table)
        : source_(source), table_(table) {
        source_.SetDataSet(&standBy);
    }
    // Binds the result table whichever table was shown before. The source and both tables must
    // outlive this object.
    ~GridOnStandBy() { source_.SetDataSet(&table_); }
    GridOnStandBy(const GridOnStandBy&) = delete;
    GridOnStandBy& operator=(const GridOnStandBy&) = delete;

  private:
    DataSource& source_;
    ClientDataSet& table_;
};

}  // namespace

// The command is built from the connection, so the class must declare ADOConnection1 ahead of
// ADOCommand1: members are created in the order of declaration, not of this list.
TForm2::TForm2(QWidget* parent)
    : QWidget(parent),
      ADOConnection1(std::make_unique<Connection>()),
      ADOCommand1(std::make_unique<Command>(*ADOConnection1)),
      ADODataSet1(std::make_unique<DataSet>()),
      DataSource1(new DataSource(this)),
      ClientDataSet1(std::make_unique<ClientDataSet>()),
      ClientDataSet2(std::make_unique<ClientDataSet>()),
      ExcelApplication1(std::make_unique<DesktopExcel>()),
      ui(std::make_unique<Ui::TForm2>()) {
    ui->setupUi(this);
    GroupBox1 = ui->GroupBox1;
    Edit1 = ui->Edit1;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    GroupBox2 = ui->GroupBox2;
    DBGrid1 = ui->DBGrid1;
    Button3 = ui->Button3;
    Button4 = ui->Button4;
    Button5 = ui->Button5;
    Button6 = ui->Button6;

    setFont(FormFont());
    QFont dots = FormFont();
    dots.setPixelSize(16);
    dots.setBold(true);
    Button2->setFont(dots);
    PlaceWindow(this, QRect(352, 170, 664, 555));
    // Closing the viewer returns to the main window; it never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    DataSource1->SetDataSet(ClientDataSet1.get());
    DBGrid1->SetDataSource(DataSource1);

    ConnectGuarded(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    ConnectGuarded(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    ConnectGuarded(Button3, &QPushButton::clicked, this, &TForm2::Button3Click);
    ConnectGuarded(Button4, &QPushButton::clicked, this, &TForm2::Button4Click);
    ConnectGuarded(Button5, &QPushButton::clicked, this, &TForm2::Button5Click);
    ConnectGuarded(Button6, &QPushButton::clicked, this, &TForm2::Button6Click);
    RegisterActivation(this, [this] { FormActivate(); });
    // The trend: the grid's context menu and Ctrl+T; it belongs to this window.
    new TrendLauncher(this, DBGrid1, *ClientDataSet1);
}

TForm2::~TForm2() = default;

// Reads the widgets afresh at each call, so an edited request counts from the next click. The
// window title is data here, not only a caption.
ViewInputs TForm2::Inputs() const {
    if (Form1 == nullptr) throw std::logic_error("The main window does not exist.");
    return ViewInputs{Form1->Edit1->text().toStdString(), Form1->Edit2->text().toStdString(),
                      windowTitle().toStdString(), Edit1->text().toStdString(), nullptr};
}

ArchiveObjects TForm2::Archive() { return {*ADOConnection1, *ADOCommand1, *ADODataSet1}; }

// Column 0 holds the time stamp and keeps its width: 3 tags set columns 1, 2 and 3. Call this
// after the table is created or bound anew, since a model reset puts the columns back to their
// default widths.
void TForm2::SetTagColumnWidths(std::size_t tags) {
    for (std::size_t column = 1; column <= tags; ++column) {
        DBGrid1->SetColumnWidth(static_cast<int>(column), kTagColumnWidth);
    }
}

void TForm2::ShowRecordCount() {
    GroupBox2->setTitle(QStringLiteral("Records read  ") +
                        QString::number(ClientDataSet1->RecordCount()));
}

void TForm2::ShowAlignmentReport(const AlignmentReport& report) {
    if (!report.Empty()) Messages().ShowMessage(report.Message());
}

void TForm2::FormActivate() {
    if (Form1 != nullptr) Form1->hide();
    Edit1->setText(QString::fromStdString(DefaultRequestText()));
}

// Cancels running work before the data set and the connection close, and clears the connection
// string last. The objects are closed, not destroyed.
void TForm2::FormClose() {
    ClientDataSet1->Close();
    ADOConnection1->Cancel();
    ADODataSet1->Close();
    ADOConnection1->Close();
    ADOConnection1->SetConnectionString(std::string());
    GroupBox2->setTitle(QStringLiteral("Records read "));
    if (Form1 != nullptr) Form1->show();
}

void TForm2::closeEvent(QCloseEvent* event) {
    // An exception must not escape from a Qt event handler, hence the guard around the clean-up.
    Guarded([this] { FormClose(); })();
    event->accept();
}

void TForm2::Button1Click() {
    ArchiveObjects archive = Archive();
    PlainView(Inputs(), archive, *ClientDataSet1);
    ShowRecordCount();
}

void TForm2::Button2Click() {
    if (Form3 == nullptr) throw std::logic_error("The selection dialog does not exist.");
    // The dialog writes the request box itself when the user confirms it.
    Form3->exec();
}

void TForm2::Button3Click() {
    ArchiveObjects archive = Archive();
    const std::int64_t tags = WideViewSlow(Inputs(), archive, *ClientDataSet1);
    SetTagColumnWidths(static_cast<std::size_t>(tags));
    ShowRecordCount();
}

void TForm2::Button4Click() {
    const ViewInputs inputs = Inputs();
    ArchiveObjects archive = Archive();
    AlignmentReport report;
    std::vector<ArchivedTag> tags;
    {
        // Appending to a table the grid shows would cost display work per row.
        const GridOnStandBy detached(*DataSource1, *ClientDataSet2, *ClientDataSet1);
        // Declared after the stand-by object and so destroyed before it: the progress window goes
        // first, then the grid gets the result table back.
        const ProgressWindow progress(this);
        tags = WideViewFast(inputs, archive, *ClientDataSet1, progress.Sink(), report);
    }
    // Has to wait for the end of the block, because binding the table again resets the widths.
    SetTagColumnWidths(tags.size());
    ShowRecordCount();
    ShowAlignmentReport(report);
}

void TForm2::Button5Click() { SendToExcel(*ClientDataSet1); }

void TForm2::SendToExcel(ClientDataSet& S) {
    const ProgressWindow progress(this);
    // A workbook the program saves itself is named after the database class.
    ExcelApplication1->SetWorkbookName(windowTitle().toStdString());
    // The qualifier is needed: inside the class the plain name finds this method, not the free
    // function.
    verlanto::SendToExcel(S, *ExcelApplication1, progress.Sink());
}

void TForm2::Button6Click() {
    const std::optional<std::filesystem::path> chosen =
        SaveDialog().Execute(this, QStringLiteral("Export the data"),
                             QStringLiteral("CSV File (*.csv)"), QStringLiteral("csv"));
    if (!chosen) return;
    // The export reads the archive again with the present request instead of writing out the
    // result table. Inputs runs before the file is opened, so a missing main window stops the
    // export with the file untouched.
    const ViewInputs inputs = Inputs();
    ArchiveObjects archive = Archive();
    // Should the export stop on an error, the file keeps what was written up to there.
    TextFileWriter file(WithDefaultExtension(*chosen, "csv"));
    CsvExportResult result;
    {
        const ProgressWindow progress(this);
        result = ExportCsv(inputs, archive, file, progress.Sink());
    }
    // Finishes the file before the user is told about misaligned tags.
    file.Close();
    ShowAlignmentReport(result.report);
}

}  // namespace verlanto

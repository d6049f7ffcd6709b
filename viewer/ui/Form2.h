#pragma once

#include <QWidget>
#include <cstddef>
#include <memory>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace Ui {
class TForm2;
}

namespace verlanto {

class ClientDataSet;
class Command;
class Connection;
class DataSet;
class DataSource;
class DBGrid;
class DesktopExcel;
struct AlignmentReport;
struct ArchiveObjects;
struct ViewInputs;

// The archive viewer for one database class: the request box, the buttons that fill
// the result table or export the archive, and the grid. Its caption names the class;
// the views, the exports and the selection dialog read it from there. Other windows
// reach its controls through the global Form2.
class TForm2 : public QWidget {
  public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // The archive connection; each view gives it the provider connection string of one
    // class database before it connects.
    std::unique_ptr<Connection> ADOConnection1;
    // The archive command: the request text last sent.
    std::unique_ptr<Command> ADOCommand1;
    // Wraps the recordsets the archive command returns.
    std::unique_ptr<DataSet> ADODataSet1;
    DataSource* DataSource1;  // feeds DBGrid1 from ClientDataSet1 (ClientDataSet2 during a fill)

    // The controls; they belong to the window.
    QGroupBox* GroupBox1;
    QLineEdit* Edit1;      // the request box
    QPushButton* Button1;  // "View"
    QPushButton* Button2;  // "...": the selection dialog
    QGroupBox* GroupBox2;  // its caption is the count of the rows read
    DBGrid* DBGrid1;
    QPushButton* Button3;  // "View All (Slow)"
    // The result table.
    std::unique_ptr<ClientDataSet> ClientDataSet1;
    QPushButton* Button4;  // "View All (Fast)"
    // The stand-by table, never defined or opened: the grid shows it, that is nothing,
    // while "View All (Fast)" fills the result table.
    std::unique_ptr<ClientDataSet> ClientDataSet2;
    // The spreadsheet program of "Export to Excel"; it connects only when an export runs.
    std::unique_ptr<DesktopExcel> ExcelApplication1;
    QPushButton* Button5;  // "Export to Excel"
    QPushButton* Button6;  // "Export to CSV"

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void FormActivate();
    void FormClose();
    // Copies the data set into a new workbook and shows it, with the progress window up.
    void SendToExcel(ClientDataSet& S);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // What a view reads from the windows, at the moment it starts.
    ViewInputs Inputs() const;
    ArchiveObjects Archive();
    void SetTagColumnWidths(std::size_t tags);
    void ShowRecordCount();
    static void ShowAlignmentReport(const AlignmentReport& report);

    std::unique_ptr<Ui::TForm2> ui;
};

}  // namespace verlanto

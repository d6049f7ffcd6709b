#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class TForm1;
}

namespace verlanto {

class Command;
class Connection;
class DataSet;
class DropDownComboBox;

// The main window: the two connection strings, the engine list, the database
// discovery and "Connect", which opens the viewer on the chosen database class.
// Other windows reach its controls through the global Form1.
class TForm1 : public QWidget {
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The main connection; it has no connection string until the first listing.
    std::unique_ptr<Connection> ADOConnection1;
    // The main command: the catalogue query of the last find button.
    std::unique_ptr<Command> ADOCommand1;
    // Holds the result of the last listing.
    std::unique_ptr<DataSet> ADODataSet1;

    // The controls; they belong to the window.
    QGroupBox* GroupBox1;
    QPushButton* Button2;  // "Find WinCC DataBases", pressed by Enter and Esc
    QComboBox* ComboBox1;  // the listed database names or classes
    QLabel* Label2;
    QPushButton* Button1;         // "Connect"
    QLabel* Label1;               // the row count of the last catalogue query
    DropDownComboBox* ComboBox2;  // the engine list
    QLineEdit* Edit1;             // the main connection string
    QLineEdit* Edit2;             // the provider connection string
    QPushButton* Button3;         // "Find All Databases"
    QLabel* SS;
    QLabel* Label3;
    QPushButton* Button4;  // "Find WinCC Database Class"

    void Activate();
    void FormShow();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void EngineSelect();
    void EngineLoad();
    // Refills the engine list from the enumerator of SQL Server data sources.
    void UpdateServers();
    void UpdateDatabases();
    void UpdateClasses();
    // Appends the databases of a class to `list`, read with the connection string in
    // Edit1 at the moment of the call. Errors propagate.
    void GetClassDatabases(const std::string& className, std::vector<std::string>& list);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool RunCatalogueQuery();

    std::unique_ptr<Ui::TForm1> ui;
};

}  // namespace verlanto

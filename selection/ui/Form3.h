#pragma once

#include <QDialog>
#include <memory>

class QButtonGroup;
class QDateTimeEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimeEdit;

namespace Ui {
class TForm3;
}

namespace verlanto {

class DataSet;
class DataSetModel;
class SpinEdit;

// The selection dialog: composes a request text from a tag and a time range and, on
// "Ok", puts it into the viewer's request box. It is created once and only hidden
// between showings, so every control keeps its state from one showing to the next.
class TForm3 : public QDialog {
  public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    // The tag list of the first database of the viewer's class; opened on activation
    // and kept open until the class or the main connection string changes.
    std::unique_ptr<DataSet> ADODataSet1;
    DataSetModel* DataSource1;  // shows ADODataSet1 in DBGrid1

    // The controls; they belong to the window.
    QGroupBox* GroupBox1;
    QFrame* Splitter1;
    QGroupBox* RadioGroup1;  // "Tag": by ID or by name
    QLineEdit* Edit1;        // the tag name
    SpinEdit* SpinEdit1;     // the tag ID
    QGroupBox* GroupBox2;
    QGroupBox* RadioGroup2;  // "Interval": everything, an interval, or the last data
    QLabel* Label1;
    QLabel* T;
    QDateTimeEdit* BegDate;
    QDateTimeEdit* EndDate;
    QTimeEdit* TimeL;  // the span of "Last Data"
    QGroupBox* GroupBox3;
    QTableView* DBGrid1;  // the tag list
    QGroupBox* GroupBox4;
    QLineEdit* Edit2;  // the composed request
    QPushButton* Button2;

    // The items of the two radio groups, numbered from 0 in their order.
    QButtonGroup* RadioGroup1Items;
    QButtonGroup* RadioGroup2Items;

    void BuildRequest();
    void FormActivate();
    void RadioGroup1Click();
    void RadioGroup2Click();
    void BegDateChange();
    void DBGrid1CellClick();
    void Button2Click();

  private:
    void SetUpTagGrid();
    void KeepFirstColumnCurrent(const QModelIndex& current);

    std::unique_ptr<Ui::TForm3> ui;
};

}  // namespace verlanto

#include "app/ui/Form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

#include "app/ClassNames.h"
#include "app/ConnectionStrings.h"
#include "app/Discovery.h"
#include "app/ui/Forms.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Enumerator.h"
#include "datasource/Errors.h"
#include "datasource/Recordset.h"
#include "platform/Messages.h"
#include "platform/ui/Activation.h"
#include "platform/ui/DropDownComboBox.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/Guard.h"
#include "platform/ui/TypingLimitLineEdit.h"
#include "ui_Form1.h"
#include "viewer/ui/Form2.h"

namespace verlanto {

namespace {

constexpr const char* kWinCCDatabasesQuery =
    "SELECT RTRIM( name),dbid FROM sysdatabases WHERE ((name LIKE 'CC%') and (name LIKE '%R')) "
    "or (name LIKE 'AC%')";
constexpr const char* kAllDatabasesQuery = "SELECT RTRIM( name),dbid FROM sysdatabases";
constexpr const char* kWinCCClassesQuery =
    "SELECT RTRIM( name),dbid FROM sysdatabases WHERE ((name LIKE 'CC%') and (name LIKE '%R')) "
    "or (name LIKE 'AC%') ORDER by name";

constexpr const char* kEmptyCatalogueText =
    "Connection Failed. Please, execute WinCC or Archive Connector.";
constexpr const char* kConnectionFailedText = "Database Connection Failed.";
constexpr const char* kInvalidNameText = "Invalid name of WinCC Database";

// A database class name is longer than this; a name typed by hand never is.
constexpr int kShortestRefusedLength = 15;
constexpr int kTypingLimit = 6;
// Below this length the main connection counts as never set up.
constexpr int kUsableConnectionStringLength = 10;

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// Shows the start of a long connection string, as the user reads it.
void SetEditText(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->setCursorPosition(0);
}

// Appends an entry and leaves the box's text as it was: QComboBox makes the first
// entry of an empty list the current one, which would put it into the text.
void AppendEntry(QComboBox* box, const QString& entry) {
    const QString text = box->currentText();
    box->addItem(entry);
    if (box->count() == 1) {
        box->setCurrentIndex(-1);
        box->setEditText(text);
    }
}

// Makes the first entry the chosen one, text included, so that the arrow keys and the
// drop-down go on from there; no entry leaves the text empty.
void ChooseFirstEntry(QComboBox* box) {
    box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    if (box->count() == 0) box->setEditText(QString());
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent),
      ADOConnection1(std::make_unique<Connection>()),
      ADOCommand1(std::make_unique<Command>(*ADOConnection1)),
      ADODataSet1(std::make_unique<DataSet>()),
      ui(std::make_unique<Ui::TForm1>()) {
    ui->setupUi(this);
    GroupBox1 = ui->GroupBox1;
    Button2 = ui->Button2;
    ComboBox1 = ui->ComboBox1;
    Label2 = ui->Label2;
    Button1 = ui->Button1;
    Label1 = ui->Label1;
    ComboBox2 = ui->ComboBox2;
    Edit1 = ui->Edit1;
    Edit2 = ui->Edit2;
    Button3 = ui->Button3;
    SS = ui->SS;
    Label3 = ui->Label3;
    Button4 = ui->Button4;

    setFont(FormFont());
    PlaceWindow(this, QRect(439, 233, 360, 281));
    // Closing this window ends the program; closing any other never does.
    QApplication::setQuitOnLastWindowClosed(false);

    ADOCommand1->SetCommandText(kWinCCDatabasesQuery);

    ComboBox1->setLineEdit(new TypingLimitLineEdit(kTypingLimit, ComboBox1));
    // Completion would put whole names into the box that were never picked or typed.
    ComboBox1->setCompleter(nullptr);
    ComboBox2->setCompleter(nullptr);
    ComboBox2->setEditText(QStringLiteral("Select Database Engine"));

    ConnectGuarded(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    ConnectGuarded(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    ConnectGuarded(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    ConnectGuarded(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    // Only the user's typing and picking change the engine; textEdited and activated
    // are not raised by the program's own changes.
    ConnectGuarded(ComboBox2->lineEdit(), &QLineEdit::textEdited, this, &TForm1::EngineSelect);
    ConnectGuarded(ComboBox2, &QComboBox::activated, this, &TForm1::EngineSelect);
    ConnectGuarded(ComboBox2, &DropDownComboBox::dropDown, this, &TForm1::EngineLoad);
    RegisterActivation(this, [this] { Activate(); });
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Guarded([this] { FormShow(); })();
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    QCoreApplication::quit();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Keys no control took: Enter presses the default button, Esc the cancel button,
    // and both are Button2.
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                  event->key() == Qt::Key_Escape)) {
        if (Button2->isEnabled()) Button2->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm1::Activate() {
    if (FromStd(ADOConnection1->ConnectionString()).size() >= kUsableConnectionStringLength) return;
    SetEditText(Edit1, QString::fromLatin1(kDefaultMainConnectionString));
    SetEditText(Edit2, QString::fromLatin1(kDefaultProviderConnectionString));
    UpdateClasses();
}

void TForm1::FormShow() {}

void TForm1::Button1Click() {
    const QString name = ComboBox1->currentText();
    if (name.size() <= kShortestRefusedLength) {
        Messages().ShowError(kInvalidNameText);
        return;
    }
    if (!Form2) throw std::logic_error("The viewer window does not exist.");
    Form2->setWindowTitle(name);
    Form2->show();
}

void TForm1::Button2Click() {
    ADOCommand1->SetCommandText(kWinCCDatabasesQuery);
    UpdateDatabases();
}

void TForm1::Button3Click() {
    ADOCommand1->SetCommandText(kAllDatabasesQuery);
    UpdateDatabases();
}

void TForm1::Button4Click() {
    ADOCommand1->SetCommandText(kWinCCClassesQuery);
    UpdateClasses();
}

void TForm1::EngineSelect() {
    const std::string engine = ComboBox2->currentText().toStdString();
    SetEditText(Edit1, FromStd(RewriteDataSource(Edit1->text().toStdString(), engine)));
    SetEditText(Edit2, FromStd(RewriteDataSource(Edit2->text().toStdString(), engine)));
}

void TForm1::EngineLoad() { UpdateServers(); }

void TForm1::UpdateServers() {
    auto recordset = CreateRecordsetObject();
    auto enumerator = EnumeratorClasses::Instance().Create("SQLOLEDB Enumerator");
    recordset->SetRowset(enumerator->GetSourcesRowset());
    DataSet sources;
    sources.SetRecordset(std::move(recordset));
    const int nameField = sources.FieldByName("SOURCES_NAME");
    const int typeField = sources.FieldByName("SOURCES_TYPE");
    // A change by the program: the connection strings follow only the user's pick.
    ComboBox2->clear();
    ComboBox2->setEditText(QString());
    while (!sources.Eof()) {
        const std::string name = sources.FieldAsString(nameField);
        if (sources.FieldAsInteger(typeField) == 1 && !name.empty()) {
            AppendEntry(ComboBox2, FromStd(name));
        }
        sources.Next();
    }
}

bool TForm1::RunCatalogueQuery() {
    ADOConnection1->Close();
    ADOConnection1->SetConnectionString(Edit1->text().toStdString());
    ADODataSet1->SetRecordset(ADOCommand1->Execute());
    Label1->setText(QString::number(ADODataSet1->RecordCount()));
    if (ADODataSet1->Eof()) {
        Messages().ShowError(kEmptyCatalogueText);
        return false;
    }
    ADODataSet1->First();
    ComboBox1->clear();
    ComboBox1->clearEditText();
    return true;
}

void TForm1::UpdateDatabases() {
    try {
        if (!RunCatalogueQuery()) return;
        const std::int64_t rows = ADODataSet1->RecordCount();
        for (std::int64_t row = 0; row < rows; ++row) {
            AppendEntry(ComboBox1, FromStd(ADODataSet1->FieldAsString(0)));
            ADODataSet1->Next();
        }
        ChooseFirstEntry(ComboBox1);
    } catch (const EOleException&) {
        Messages().ShowMessage(kConnectionFailedText);
    }
}

void TForm1::UpdateClasses() {
    const ClassNamePatterns patterns;
    std::string lastListed;
    try {
        if (!RunCatalogueQuery()) return;
        const std::int64_t rows = ADODataSet1->RecordCount();
        for (std::int64_t row = 0; row < rows; ++row) {
            // Only neighbouring duplicates merge: the ordered query brings a class's
            // databases together, the unordered one may list a class more than once.
            std::string className = patterns.ClassNameOf(ADODataSet1->FieldAsString(0));
            if (className != lastListed) {
                AppendEntry(ComboBox1, FromStd(className));
                lastListed = std::move(className);
            }
            ADODataSet1->Next();
        }
        ChooseFirstEntry(ComboBox1);
    } catch (const EOleException&) {
        Messages().ShowMessage(kConnectionFailedText);
    }
}

void TForm1::GetClassDatabases(const std::string& className, std::vector<std::string>& list) {
    verlanto::GetClassDatabases(Edit1->text().toStdString(), className, list);
}

}  // namespace verlanto

// Start-up: the application, the user's regional formats, the message boxes, the
// embedded station's providers, then the three windows; the main window is shown and
// the loop runs until it is closed.
#include <QApplication>
#include <memory>

#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "platform/Messages.h"
#include "platform/Regional.h"
#include "platform/ui/QtMessagePresenter.h"
#include "station/Station.h"
#include "station/StationEnumerator.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Verlanto"));
    try {
        verlanto::SetRegional(verlanto::ReadRegionalFromLocale());
        verlanto::SetMessagePresenter(std::make_shared<verlanto::QtMessagePresenter>());
        verlanto::RegisterEmbeddedStation();
        verlanto::RegisterStationEnumerator();
        verlanto::ApplicationForms forms;
        verlanto::Form1->show();
        return QApplication::exec();
    } catch (...) {
        verlanto::HandleCurrentException();
        return 1;
    }
}

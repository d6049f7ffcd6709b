// Start-up: the application, the data backends' session (COM on Windows), the user's
// regional formats, the message boxes, the providers and the server enumerator of the
// chosen station, then the three windows; the main window is shown and the loop runs
// until it is closed.
//   verlanto                  the platform's stations (on Windows: ADO and the installed
//                             providers; elsewhere the embedded station)
//   verlanto --demo-station   the embedded station on every platform
#include <QApplication>
#include <memory>

#include "app/DataBackends.h"
#include "app/ui/Form1.h"
#include "app/ui/Forms.h"
#include "platform/Messages.h"
#include "platform/Regional.h"
#include "platform/ui/QtMessagePresenter.h"

int main(int argc, char** argv) {
    const verlanto::StationChoice station = verlanto::StationChoiceFromArguments(argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Verlanto"));
    try {
        const verlanto::BackendSession backends;
        verlanto::SetRegional(verlanto::ReadRegionalFromLocale());
        verlanto::SetMessagePresenter(std::make_shared<verlanto::QtMessagePresenter>());
        verlanto::RegisterDataBackends(station);
        verlanto::ApplicationForms forms;
        verlanto::Form1->show();
        return QApplication::exec();
    } catch (...) {
        verlanto::HandleCurrentException();
        return 1;
    }
}

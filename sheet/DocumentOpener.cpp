#include "sheet/DocumentOpener.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <stdexcept>

namespace verlanto {

DesktopOpener::DesktopOpener(std::string program, std::vector<std::string> arguments)
    : program_(std::move(program)), arguments_(std::move(arguments)) {}

void DesktopOpener::Open(const std::string& path) {
    QStringList arguments;
    for (const auto& argument : arguments_) arguments << QString::fromStdString(argument);
    arguments << QString::fromStdString(path);
    // startDetached forks twice: the program is no child of ours, nothing waits for it
    // and nothing is left to reap.
    if (!QProcess::startDetached(QString::fromStdString(program_), arguments)) {
        throw std::runtime_error("\"" + path + "\" was saved, but " + program_ +
                                 " could not be started to open it.");
    }
}

std::string DocumentsFolder() {
    // Qt reads XDG_DOCUMENTS_DIR from $XDG_CONFIG_HOME/user-dirs.dirs, as xdg-user-dir
    // does, and falls back to ~/Documents.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath() + "/Documents";
    return folder.toStdString();
}

}  // namespace verlanto

#include "viewer/ui/SaveDialog.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>
#include <utility>

namespace verlanto {

namespace {

std::shared_ptr<FileSaveDialog>& CurrentDialog() {
    static std::shared_ptr<FileSaveDialog> dialog = std::make_shared<QtFileSaveDialog>();
    return dialog;
}

}  // namespace

std::optional<std::filesystem::path> QtFileSaveDialog::Execute(QWidget* owner, const QString& title,
                                                               const QString& filter,
                                                               const QString& defaultExtension) {
    QFileDialog dialog(owner, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDefaultSuffix(defaultExtension);
    dialog.selectNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
    return std::filesystem::path(QFile::encodeName(chosen.front()).toStdString());
}

FileSaveDialog& SaveDialog() { return *CurrentDialog(); }

std::shared_ptr<FileSaveDialog> SetFileSaveDialog(std::shared_ptr<FileSaveDialog> dialog) {
    if (!dialog) dialog = std::make_shared<QtFileSaveDialog>();
    return std::exchange(CurrentDialog(), std::move(dialog));
}

std::filesystem::path WithDefaultExtension(std::filesystem::path file,
                                           const std::string& extension) {
    if (!file.has_extension() && file.has_filename() && !extension.empty()) {
        file += "." + extension;
    }
    return file;
}

}  // namespace verlanto

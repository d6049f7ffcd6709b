/*
 * Keeps one replaceable save dialog for the whole program and supplies the Qt one by default.
 * Callers reach it through SaveDialog, run Execute, and can pass the chosen path through
 * WithDefaultExtension.
 */
#include "viewer/ui/SaveDialog.h"

#include <QFileDialog>
#include <QStringList>
#include <utility>

namespace verlanto {

namespace {

// Made on first use, and returned by reference so that SetFileSaveDialog can replace the pointer
// itself.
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
    // By the name's UTF-16, never through the system's code page.
    return std::filesystem::path(chosen.front().toStdU16String());
}

// The reference lasts only while the dialog stays installed or someone else holds it.
FileSaveDialog& SaveDialog() { return *CurrentDialog(); }

std::shared_ptr<FileSaveDialog> SetFileSaveDialog(std::shared_ptr<FileSaveDialog> dialog) {
    if (!dialog) dialog = std::make_shared<QtFileSaveDialog>();
    return std::exchange(CurrentDialog(), std::move(dialog));
}

std::filesystem::path WithDefaultExtension(std::filesystem::path file,
                                           const std::string& extension) {
    // With "csv", "report" becomes "report.csv", while "report.txt" and a path ending in a
    // separator stay unchanged.
    if (!file.has_extension() && file.has_filename() && !extension.empty()) {
        file += "." + extension;
    }
    return file;
}

}  // namespace verlanto

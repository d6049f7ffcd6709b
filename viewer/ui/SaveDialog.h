#pragma once

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace verlanto {

// The file-save dialog of the CSV export. The program shows the toolkit's dialog;
// tests put a scripted one in its place.
class FileSaveDialog {
  public:
    virtual ~FileSaveDialog() = default;
    // Shows the dialog modally over `owner`. Returns the chosen file, or nothing when
    // the user cancelled. It never asks before an existing file is chosen. `filter` is
    // one entry such as "CSV File (*.csv)"; `defaultExtension` has no dot.
    virtual std::optional<std::filesystem::path> Execute(QWidget* owner, const QString& title,
                                                         const QString& filter,
                                                         const QString& defaultExtension) = 0;
};

// The toolkit's file-save dialog, as the platform shows it.
class QtFileSaveDialog : public FileSaveDialog {
  public:
    std::optional<std::filesystem::path> Execute(QWidget* owner, const QString& title,
                                                 const QString& filter,
                                                 const QString& defaultExtension) override;
};

FileSaveDialog& SaveDialog();
// Installs a dialog; returns the previous one. Passing nullptr restores the toolkit's.
std::shared_ptr<FileSaveDialog> SetFileSaveDialog(std::shared_ptr<FileSaveDialog> dialog);

// A name typed without an extension gets the default one; any other stays as it is.
// Not every platform dialog adds it itself.
std::filesystem::path WithDefaultExtension(std::filesystem::path file,
                                           const std::string& extension);

}  // namespace verlanto

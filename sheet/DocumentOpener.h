#pragma once

#include <memory>
#include <string>
#include <vector>

namespace verlanto {

// Hands a saved document to a program of the desktop. Tests install one that records the
// call, so that no program is launched.
class DocumentOpener {
  public:
    virtual ~DocumentOpener() = default;
    // Starts the program on `path` and returns at once, never waiting for it. Throws when
    // no program could be started.
    virtual void Open(const std::string& path) = 0;
};

// The system's way of opening a document with the program chosen for its type: on POSIX
// systems a DesktopOpener with xdg-open, on Windows ShellExecuteW (sheet/win/ShellOpener.h).
std::shared_ptr<DocumentOpener> DefaultDocumentOpener();

// POSIX systems: opens documents with the desktop's default program for their type (xdg-open),
// started detached: in a session of its own and never waited for, so that it outlives the export;
// it is collected when it ends, leaving no zombie behind.
class DesktopOpener : public DocumentOpener {
  public:
    explicit DesktopOpener(std::string program = "xdg-open",
                           std::vector<std::string> arguments = {});
    void Open(const std::string& path) override;

  private:
    std::string program_;
    std::vector<std::string> arguments_;  // put before the path
};

// The user's documents folder, in UTF-8: on POSIX systems XDG_DOCUMENTS_DIR of
// user-dirs.dirs, else ~/Documents; on Windows the Documents known folder.
std::string DocumentsFolder();

}  // namespace verlanto

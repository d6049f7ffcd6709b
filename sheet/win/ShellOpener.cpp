/*
 * Passes a UTF-8 path to the Windows shell as wide text and turns the shell's numeric failure
 * codes into readable exceptions; it also supplies the default opener and the documents folder as
 * UTF-8.
 */
#include "sheet/win/ShellOpener.h"

#include <windows.h>
#include <shellapi.h>

#include <stdexcept>

#include "platform/win/KnownFolders.h"
#include "platform/win/WideText.h"

namespace verlanto {

namespace {

std::string ShellFailure(INT_PTR code) {
    switch (code) {
        // Zero and SE_ERR_OOM both report a lack of memory, so they share one text.
        case 0:
        case SE_ERR_OOM:
            return "the system is out of memory";
        case ERROR_FILE_NOT_FOUND:
            return "the file was not found";
        case ERROR_PATH_NOT_FOUND:
            return "the folder was not found";
        case SE_ERR_ACCESSDENIED:
            return "access was denied";
        case SE_ERR_NOASSOC:
            return "no program is set to open this kind of file";
        case SE_ERR_ASSOCINCOMPLETE:
            return "the program set for this kind of file is incomplete";
        case SE_ERR_SHARE:
            return "the file is in use";
        default:
            return "error " + std::to_string(static_cast<long long>(code));
    }
}

}  // namespace

void ShellOpener::Open(const std::string& path) {
    const std::wstring file = WideFromUtf8(path);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a status in the form of a handle: above 32 means success, so 31
    // (SE_ERR_NOASSOC) throws and 33 does not. The message says the file was saved, so callers
    // must save before opening.
    if (result <= 32) {
        throw std::runtime_error("\"" + path + "\" was saved, but it could not be opened: " +
                                 ShellFailure(result) + ".");
    }
}

std::shared_ptr<DocumentOpener> DefaultDocumentOpener() { return std::make_shared<ShellOpener>(); }

std::string DocumentsFolder() {
    // u8string yields char8_t units, which std::string cannot take directly; the bytes are copied
    // unchanged.
    const std::u8string folder = DocumentsFolderWindows().u8string();
    return std::string(folder.begin(), folder.end());
}

}  // namespace verlanto

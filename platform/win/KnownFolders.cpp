/*
 * Asks the shell for the user's folders and turns a failed call into an empty path.
 */
#include "platform/win/KnownFolders.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace verlanto {

namespace {

std::filesystem::path KnownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) folder = path;
    // The string is the caller's to free even when the call fails; CoTaskMemFree accepts null.
    CoTaskMemFree(path);
    return folder;
}

}  // namespace

std::filesystem::path LocalAppDataFolder() { return KnownFolder(FOLDERID_LocalAppData); }

std::filesystem::path DocumentsFolderWindows() { return KnownFolder(FOLDERID_Documents); }

}  // namespace verlanto

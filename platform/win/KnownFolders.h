#pragma once

#include <filesystem>

namespace verlanto {

// Known folders of the user (FOLDERID_LocalAppData, FOLDERID_Documents); empty when
// Windows has none.
std::filesystem::path LocalAppDataFolder();
std::filesystem::path DocumentsFolderWindows();

}  // namespace verlanto

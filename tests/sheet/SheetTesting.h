#pragma once

#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Regional.h"
#include "sheet/DocumentOpener.h"
#include "sheet/ExcelApplication.h"
#include "tests/support/RegionalScope.h"

namespace verlanto {

// Stands in for the desktop's spreadsheet program: remembers what it was asked to open.
class RecordingOpener : public DocumentOpener {
  public:
    void Open(const std::string& path) override { opened.push_back(path); }
    std::vector<std::string> opened;
};

// A spreadsheet stand-in saving into a folder of its own, with a recording opener.
struct SheetFixture {
    SheetFixture() : opener(std::make_shared<RecordingOpener>()), excel(opener) {
        folder = dir.path().toStdString() + "/Verlanto";
        excel.SetOutputFolder(folder);
        excel.SetWorkbookName("CC_Plant_04_10_12");
    }

    // The names in the output folder, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        if (!std::filesystem::exists(folder)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir dir;
    std::string folder;
    std::shared_ptr<RecordingOpener> opener;
    ExcelApplication excel;
};

}  // namespace verlanto

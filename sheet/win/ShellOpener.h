#pragma once

#include <string>

#include "sheet/DocumentOpener.h"

namespace verlanto {

// Opens documents with the program Windows associates with their type (ShellExecuteW,
// "open"); it returns at once and never waits for the program. A failure names the file
// and the reason.
class ShellOpener : public DocumentOpener {
  public:
    void Open(const std::string& path) override;  // UTF-8
};

}  // namespace verlanto

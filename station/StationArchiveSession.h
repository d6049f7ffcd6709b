#pragma once

// A connection of the archive provider to one database. Internal to the station's archive
// provider.

#include <filesystem>
#include <memory>
#include <string>

#include "datasource/Provider.h"

namespace verlanto {

class StationArchiveCache;

// Answers the requests sent to one database of an instance.
class StationArchiveSession : public ProviderSession {
  public:
    StationArchiveSession(std::shared_ptr<StationArchiveCache> cache, std::string subject,
                          std::filesystem::path file);

    std::shared_ptr<const ResultSet> Execute(const std::string& commandText) override;

  private:
    std::shared_ptr<StationArchiveCache> cache_;
    std::string subject_;
    std::filesystem::path file_;
};

}  // namespace verlanto

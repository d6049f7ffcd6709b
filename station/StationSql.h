#pragma once

#include <memory>

#include "datasource/Provider.h"

namespace verlanto {

// "SQLOLEDB.1" of the embedded station: the instance's master.db, read-only, with the
// database of `Initial Catalog` attached as dbo, so that the catalogue and tag-list
// queries of a real server run unchanged.
class StationSqlProvider : public Provider {
  public:
    std::unique_ptr<ProviderSession> Open(const ConnectionClauses& clauses) override;
};

}  // namespace verlanto

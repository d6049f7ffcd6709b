#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "datasource/Enumerator.h"

struct _ADORecordset;
struct ISourcesRowset;

namespace verlanto {

// An OLE DB enumerator ("SQLOLEDB Enumerator": the SQL Servers on the network) as the
// access layer's SourcesRowset: its sources rowset is put into an ADO Recordset (the
// recordset construction interface's Rowset) and read like every other result, so the
// server list goes through the same recordset and data set code as a query's answer.
class OleDbSources : public SourcesRowset {
  public:
    // A new ADO Recordset holding the rowset, one reference; a failure throws.
    using RecordsetFromRowset = std::function<_ADORecordset*(IUnknown* rowset)>;

    // Takes over one reference to the enumerator. By default the rowset goes into ADO's
    // own Recordset class.
    explicit OleDbSources(ISourcesRowset* enumerator, RecordsetFromRowset recordsetFromRowset = {});
    ~OleDbSources() override;
    OleDbSources(const OleDbSources&) = delete;
    OleDbSources& operator=(const OleDbSources&) = delete;

    // Failures throw EOleException with the enumerator's or ADO's description.
    std::shared_ptr<const ResultSet> GetSourcesRowset() override;

  private:
    ISourcesRowset* enumerator_;
    RecordsetFromRowset recordsetFromRowset_;
};

// The enumerator class registered under the ProgID, created in process; one that is not
// registered throws EOleException naming the ProgID.
std::unique_ptr<SourcesRowset> CreateOleDbEnumerator(const std::string& progId);

// Every enumerator ProgID that the program registers no class under is the system's own
// OLE DB enumerator of that name.
void RegisterOleDbEnumerators(EnumeratorClasses& classes = EnumeratorClasses::Instance());

}  // namespace verlanto

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace verlanto {

class Recordset;
class ResultSet;

// An enumerator of data sources: it answers with the sources rowset, one row per data
// source, with at least the columns SOURCES_NAME (text) and SOURCES_TYPE (integer).
class SourcesRowset {
  public:
    virtual ~SourcesRowset() = default;
    // GetSourcesRowset; a failure throws EOleException.
    virtual std::shared_ptr<const ResultSet> GetSourcesRowset() = 0;
};

// The classes that can be created by ProgID ("SQLOLEDB Enumerator"), compared without
// regard to case.
class EnumeratorClasses {
  public:
    using Factory = std::function<std::unique_ptr<SourcesRowset>()>;
    using FallbackFactory =
        std::function<std::unique_ptr<SourcesRowset>(const std::string& progId)>;
    static EnumeratorClasses& Instance();
    void Register(const std::string& progId, Factory factory);
    void Unregister(const std::string& progId);
    // Creates every ProgID that no class is registered under (on Windows: the system's
    // OLE DB enumerators); empty for none.
    void SetFallback(FallbackFactory factory);
    // Throws EOleException naming the ProgID when no class is registered under it and
    // there is no fallback.
    std::unique_ptr<SourcesRowset> Create(const std::string& progId) const;

  private:
    std::map<std::string, Factory> factories_;
    FallbackFactory fallback_;
};

// A new, empty recordset object that a rowset can be put into (SetRowset). The
// floating-point environment is saved around the creation and restored afterwards,
// with pending floating-point exceptions cleared, because object creation may change it.
std::unique_ptr<Recordset> CreateRecordsetObject();

}  // namespace verlanto

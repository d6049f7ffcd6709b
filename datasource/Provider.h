#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datasource/Value.h"

namespace verlanto {

// The clauses of a connection string: Key=Value; pairs. Keys compare without regard
// to case and surrounding blanks; when a key occurs more than once the last wins.
class ConnectionClauses {
  public:
    explicit ConnectionClauses(const std::string& connectionString);
    std::optional<std::string> Find(const std::string& key) const;
    const std::vector<std::pair<std::string, std::string>>& All() const { return clauses_; }
    // The connection string as it was given, for providers that take it whole.
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
    std::vector<std::pair<std::string, std::string>> clauses_;
};

// The columns of an archive request's answer, in order: ValueID, TimeStamp, RealValue,
// Quality, Flags.
const std::vector<FieldDef>& ArchiveAnswerFields();

// A complete answer (client-side cursor): every row is there when Execute returns.
// Rows are addressed 0 .. RowCount() - 1. Implementations are immutable once built.
class ResultSet {
  public:
    virtual ~ResultSet() = default;
    virtual int ColumnCount() const = 0;
    virtual const FieldDef& Column(int column) const = 0;
    virtual std::int64_t RowCount() const = 0;
    virtual Value Get(std::int64_t row, int column) const = 0;
    // Fast path for numeric columns: false for a null cell; throws EVariantError
    // where Get() would give a value that does not convert.
    virtual bool GetDouble(std::int64_t row, int column, double& out) const;
    // Faster still, for a pass over every row: where the answer keeps a numeric column's
    // cells side by side as doubles (a null cell a NaN, no stored number a NaN), rows
    // 0 .. RowCount() - 1 of it; nullptr where it does not (read cell by cell then).
    virtual const double* DoubleCells(int column) const;
    // Where the answer keeps a date-time column's cells side by side also as whole
    // milliseconds since 1899-12-30 (each rounded half away from zero), those, rows 0 ..
    // RowCount() - 1 of it; nullptr where it does not.
    virtual const double* MillisecondCells(int column) const;
    // True, with the value, where every cell of an integer column holds the same number.
    virtual bool UniformInteger(int column, std::int64_t& out) const;
};

// An open connection of a provider.
class ProviderSession {
  public:
    virtual ~ProviderSession() = default;
    // Runs a command text. A command that yields no rowset returns nullptr.
    // Failures throw EOleException with the provider's description.
    virtual std::shared_ptr<const ResultSet> Execute(const std::string& commandText) = 0;
};

class Provider {
  public:
    virtual ~Provider() = default;
    // Opens a session for a connection string; failures throw EOleException.
    virtual std::unique_ptr<ProviderSession> Open(const ConnectionClauses& clauses) = 0;
};

// Providers by ProgID ("SQLOLEDB.1", "WinCCOLEDBProvider.1"), compared without regard to case.
class ProviderRegistry {
  public:
    static ProviderRegistry& Instance();
    void Register(const std::string& progId, std::shared_ptr<Provider> provider);
    void Unregister(const std::string& progId);
    // Serves every ProgID that none is registered under (on Windows: ADO, which knows the
    // installed providers itself); null for none.
    void SetFallback(std::shared_ptr<Provider> provider);
    // Throws EOleException naming the ProgID when none is registered under it and there
    // is no fallback.
    std::shared_ptr<Provider> Find(const std::string& progId) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Provider>> providers_;
    std::shared_ptr<Provider> fallback_;
};

}  // namespace verlanto

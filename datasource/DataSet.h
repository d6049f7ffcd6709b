#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "datasource/Value.h"

namespace verlanto {

class Connection;
class Command;
class Recordset;

// A data set over a recordset: either one handed to it (the result of a command),
// or one it opens itself from its own connection string and command text.
class DataSet {
  public:
    DataSet();
    ~DataSet();
    DataSet(const DataSet&) = delete;
    DataSet& operator=(const DataSet&) = delete;

    // Wraps the recordset of an Execute; the data set is open afterwards.
    void SetRecordset(std::unique_ptr<Recordset> recordset);

    const std::string& ConnectionString() const { return connectionString_; }
    void SetConnectionString(const std::string& text);  // closes an open data set first
    const std::string& CommandText() const { return commandText_; }
    void SetCommandText(const std::string& text);

    void Open();  // opens its own connection and runs the command text; stays if open
    void Close();
    bool Active() const { return recordset_ != nullptr; }

    Recordset& Records();  // throws EDatabaseError when closed

    int FieldCount() const;
    const FieldDef& Field(int index) const;
    int FieldByName(const std::string& name) const;  // throws EDatabaseError "Field 'X' not found"

    Value FieldValue(int index) const;
    std::string FieldAsString(int index) const;    // null gives ""
    std::int64_t FieldAsInteger(int index) const;  // null gives 0
    double FieldAsFloat(int index) const;          // null gives 0
    bool FieldIsNull(int index) const;
    bool FieldDouble(int index, double& out) const;  // false for null

    bool Eof() const;
    void First();
    void Next();  // exactly one row on
    std::int64_t RecordCount() const;

  private:
    void CheckActive() const;
    std::string connectionString_;
    std::string commandText_;
    std::unique_ptr<Connection> ownConnection_;
    std::unique_ptr<Recordset> recordset_;
};

}  // namespace verlanto

/*
 * Presents a recordset as a data set that is open exactly while it holds one. The recordset is
 * either handed in or produced by Open from the stored connection string and command text. Reading
 * and moving go straight to that recordset, so they share its current row, and each first passes
 * CheckActive, which throws on a closed data set.
 */
#include "datasource/DataSet.h"

#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/Errors.h"
#include "datasource/Recordset.h"

namespace verlanto {

DataSet::DataSet() = default;
DataSet::~DataSet() = default;

void DataSet::SetRecordset(std::unique_ptr<Recordset> recordset) {
    // Also drops a connection left from an earlier Open; the connection behind a handed-in
    // recordset is not held here.
    Close();
    recordset_ = std::move(recordset);
}

void DataSet::SetConnectionString(const std::string& text) {
    Close();
    connectionString_ = text;
}

void DataSet::SetCommandText(const std::string& text) {
    // Setting the same text again keeps an open data set and its position, whereas
    // SetConnectionString closes it even for an equal string.
    if (text == commandText_) return;
    Close();
    commandText_ = text;
}

void DataSet::Open() {
    if (recordset_) return;
    auto connection = std::make_unique<Connection>();
    connection->SetConnectionString(connectionString_);
    Command command(*connection);
    command.SetCommandText(commandText_);
    recordset_ = command.Execute();
    // Kept only after Execute has succeeded. If it throws, the local connection is destroyed and
    // the data set stays closed.
    ownConnection_ = std::move(connection);
}

void DataSet::Close() {
    // The recordset goes before the connection it was opened through; the member order gives the
    // same sequence on destruction.
    recordset_.reset();
    ownConnection_.reset();
}

void DataSet::CheckActive() const {
    if (!recordset_) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

Recordset& DataSet::Records() {
    CheckActive();
    return *recordset_;
}

int DataSet::FieldCount() const {
    CheckActive();
    return recordset_->FieldCount();
}

const FieldDef& DataSet::Field(int index) const {
    CheckActive();
    return recordset_->Field(index);
}

int DataSet::FieldByName(const std::string& name) const {
    CheckActive();
    const int index = recordset_->FieldIndex(name);
    if (index < 0) throw EDatabaseError("Field '" + QuoteForMessage(name) + "' not found");
    return index;
}

Value DataSet::FieldValue(int index) const {
    CheckActive();
    return recordset_->Fields(index);
}

std::string DataSet::FieldAsString(int index) const { return FieldValue(index).AsText(); }

std::int64_t DataSet::FieldAsInteger(int index) const {
    const Value value = FieldValue(index);
    return value.IsNull() ? 0 : value.AsInteger();
}

double DataSet::FieldAsFloat(int index) const {
    double out = 0;
    return FieldDouble(index, out) ? out : 0.0;
}

bool DataSet::FieldIsNull(int index) const { return FieldValue(index).IsNull(); }

bool DataSet::FieldDouble(int index, double& out) const {
    CheckActive();
    return recordset_->FieldDouble(index, out);
}

bool DataSet::Eof() const {
    CheckActive();
    return recordset_->Eof();
}

void DataSet::First() {
    CheckActive();
    recordset_->MoveFirst();
}

void DataSet::Next() {
    CheckActive();
    recordset_->MoveNext();
}

std::int64_t DataSet::RecordCount() const {
    CheckActive();
    return recordset_->RecordCount();
}

}  // namespace verlanto

/*
 * Points the one grid model at a table, and leaves the model untouched when that table is already
 * bound.
 */
#include "viewer/ui/DataSource.h"

#include "viewer/ui/GridModel.h"

namespace verlanto {

DataSource::DataSource(QObject* parent) : QObject(parent), model_(new GridModel(this)) {}

DataSource::~DataSource() = default;

void DataSource::SetDataSet(ClientDataSet* table) {
    if (model_->Table() != table) model_->SetTable(table);
}

ClientDataSet* DataSource::DataSet() const { return model_->Table(); }

}  // namespace verlanto

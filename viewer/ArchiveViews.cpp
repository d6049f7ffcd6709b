#include "viewer/ArchiveViews.h"

#include <algorithm>

#include "app/ConnectionStrings.h"
#include "app/Discovery.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Errors.h"
#include "datasource/Provider.h"
#include "datasource/Recordset.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/Progress.h"
#include "viewer/ResultTable.h"
#include "viewer/TagColumns.h"

namespace verlanto {

namespace {

const char* const kTagListQuery =
    "SELECT ValueID, ValueName FROM [dbo].[Archive] ORDER BY ValueID ASC";

// Points the archive connection at one class database and runs the command there. A
// failed earlier operation may have left the connection open; it is closed first so
// that the connection string can be set.
Recordset& ExecuteOn(ArchiveObjects& archive, const ViewInputs& inputs,
                     const std::string& database) {
    archive.connection.Close();
    archive.connection.SetConnectionString(
        ProviderConnectionStringFor(inputs.providerConnectionString, database));
    archive.connection.Open();
    archive.dataSet.SetRecordset(archive.command.Execute());
    return archive.dataSet.Records();
}

void CloseArchive(ArchiveObjects& archive) {
    archive.dataSet.Close();
    archive.connection.Close();
}

// The tag on the tag list's current row.
ArchivedTag CurrentTag(DataSet& tagList) {
    return {tagList.FieldAsInteger(0), TagColumnName(tagList.FieldAsString(1))};
}

}  // namespace

std::string AlignmentReport::Message() const {
    if (tags.empty()) return std::string();
    std::string text =
        "Some tags did not yield one value per row of the first tag; their values were paired by "
        "position:\n";
    constexpr std::size_t kListed = 20;
    for (std::size_t i = 0; i < tags.size() && i < kListed; ++i) {
        const auto& t = tags[i];
        text += "  " + t.database + ": '" + t.tag.name + "' (ValueID " +
                std::to_string(t.tag.valueId) + ") " + std::to_string(t.values) + " values for " +
                std::to_string(t.rows) + " rows\n";
    }
    if (tags.size() > kListed) text += "  and " + std::to_string(tags.size() - kListed) + " more\n";
    text += std::to_string(droppedValues) + " surplus values were dropped, " +
            std::to_string(emptyCells) + " cells were left empty.";
    return text;
}

std::string DefaultRequestText() {
    return "TAG:R,1,1980-01-01 00:00:00, " +
           FormatDatePattern("yyyy-MM-dd HH:mm:ss", TomorrowOleDate());
}

std::vector<std::string> ClassDatabasesOf(const ViewInputs& inputs) {
    std::vector<std::string> databases;
    GetClassDatabases(inputs.mainConnectionString, inputs.className, databases);
    return databases;
}

std::unique_ptr<DataSet> OpenTagList(const std::vector<std::string>& classDatabases,
                                     const std::string& mainConnectionString) {
    if (classDatabases.empty()) {
        throw EDatabaseError(
            "The database class has no databases on this server (List index out of bounds (0))");
    }
    auto tagList = std::make_unique<DataSet>();
    tagList->SetConnectionString(CatalogueRewrite(mainConnectionString, classDatabases.front()));
    tagList->SetCommandText(kTagListQuery);
    tagList->Open();
    return tagList;
}

std::vector<ArchivedTag> ReadTagList(DataSet& tagList) {
    std::vector<ArchivedTag> tags;
    while (!tagList.Eof()) {
        tags.push_back(CurrentTag(tagList));
        tagList.Next();
    }
    return tags;
}

std::vector<ArchivedTag> DefineWideColumns(DataSet& tagList, TagListRead how,
                                           ClientDataSet& table) {
    table.ClearDefinitions();
    table.AddDefinition("Timestamp", FieldType::DateTime, 0);
    std::vector<ArchivedTag> tags;
    Recordset& records = tagList.Records();
    while (!records.Eof()) {
        ArchivedTag tag;
        if (how == TagListRead::Block) {
            const RowBlock block = records.GetRows(1, records.Bookmark(), {"ValueID", "ValueName"});
            tag = {block.At(0, 0).AsInteger(), TagColumnName(block.At(1, 0).AsText())};
        } else {
            tag = CurrentTag(tagList);
            tagList.Next();
        }
        table.AddDefinition(tag.name, FieldType::Float, 0);
        tags.push_back(std::move(tag));
    }
    table.Close();
    table.CreateDataSet();
    return tags;
}

void PlainView(const ViewInputs& inputs, ArchiveObjects& archive, ClientDataSet& table) {
    archive.command.SetCommandText(inputs.request);
    const std::vector<std::string> databases = ClassDatabasesOf(inputs);
    std::vector<std::string> columnNames;
    for (std::size_t i = 0; i < databases.size(); ++i) {
        Recordset& records = ExecuteOn(archive, inputs, databases[i]);
        if (i == 0) {
            const int columns = records.FieldCount();
            table.ClearDefinitions();
            for (int c = 0; c < columns; ++c) {
                const FieldDef& field = records.Field(c);
                columnNames.push_back(field.name);
                table.AddDefinition(field.name, field.type, field.size);
            }
            table.Close();
            table.CreateDataSet();
        }
        while (!records.Eof()) {
            const RowBlock block = records.GetRows(1, records.Bookmark(), columnNames);
            table.Append();
            const int columns = table.ColumnCount();
            for (int c = 0; c < columns; ++c) table.SetValue(c, block.At(c, 0));
        }
        CloseArchive(archive);
    }
}

std::int64_t WideViewSlow(const ViewInputs& inputs, ArchiveObjects& archive, ClientDataSet& table) {
    const std::vector<std::string> databases = ClassDatabasesOf(inputs);
    std::vector<ArchivedTag> tags;
    {
        auto tagList = OpenTagList(databases, inputs.mainConnectionString);
        tags = DefineWideColumns(*tagList, TagListRead::Block, table);
    }
    const std::vector<std::string> fields = {"TimeStamp", "RealValue"};
    for (std::size_t n = 1; n <= tags.size(); ++n) {
        archive.command.SetCommandText(BuildTagRequest(inputs.request, tags[n - 1].valueId));
        table.First();
        for (const auto& database : databases) {
            Recordset& records = ExecuteOn(archive, inputs, database);
            while (!records.Eof()) {
                const RowBlock block = records.GetRows(1, records.Bookmark(), fields);
                const Value& value = block.At(1, 0);
                const int column = static_cast<int>(n);
                if (n == 1) {
                    table.Append();
                    table.SetDateTime(0, block.At(0, 0).AsFloat());
                } else {
                    // Editing an empty table makes its first row, as a data set does.
                    if (table.RecordCount() == 0) {
                        table.Append();
                    } else {
                        table.Edit();
                    }
                }
                if (value.IsNull()) {
                    table.SetNull(column);
                } else {
                    table.SetFloat(column, value.AsFloat());
                }
                if (n > 1) table.Next();
            }
            CloseArchive(archive);
        }
    }
    return static_cast<std::int64_t>(tags.size());
}

void ProgressState::Set(double position) const {
    if (sink) sink->SetPosition(RoundHalfEven(position));
}

ProgressState StartProgress(ProgressSink* sink, std::size_t databases, std::size_t tags) {
    ProgressState state;
    state.sink = sink;
    state.databaseShare = 100.0 / static_cast<double>(databases);
    state.tagStep = (1 * state.databaseShare) / static_cast<double>(tags + 1);
    state.done = 0;
    return state;
}

std::int64_t FillTagBuffers(const std::string& database, const std::vector<ArchivedTag>& tags,
                            const ViewInputs& inputs, ArchiveObjects& archive, TagBuffers& buffers,
                            ProgressState& progress, AlignmentReport& report) {
    archive.connection.Close();
    archive.connection.SetConnectionString(
        ProviderConnectionStringFor(inputs.providerConnectionString, database));
    const std::size_t tagCount = tags.size();
    double part = 0;
    std::int64_t b = 0;
    for (std::size_t n = 1; n <= tagCount; ++n) {
        archive.command.SetCommandText(BuildTagRequest(inputs.request, tags[n - 1].valueId));
        archive.connection.Open();
        archive.dataSet.SetRecordset(archive.command.Execute());
        DataSet& answer = archive.dataSet;
        if (n == 1) {
            b = answer.RecordCount();
            if (b > buffers.capacity) {
                buffers.values.resize(tagCount * static_cast<std::size_t>(b));
                buffers.present.resize(tagCount * static_cast<std::size_t>(b));
                buffers.times.resize(static_cast<std::size_t>(b));
                buffers.capacity = b;
            }
        }
        // Each tag owns exactly b cells, so a tag that yields more rows than the first
        // can never write into the next tag's cells or past the buffer.
        const std::size_t first = (n - 1) * static_cast<std::size_t>(b);
        // The cells are read from the answer itself, as the data set's fields would give
        // them row by row: this runs once per value of the class, and the field checks
        // hold for every row once they hold for the first.
        Recordset& records = answer.Records();
        const std::int64_t start = records.Bookmark();
        const std::int64_t yielded = records.RecordCount() - start;
        const std::int64_t read = std::min(yielded, b);
        if (read > 0) {
            records.Field(2);
            const ResultSet& result = records.Result();
            double* values = buffers.values.data() + first;
            unsigned char* present = buffers.present.data() + first;
            for (std::int64_t k = 0; k < read; ++k) {
                double value = 0;
                const bool isPresent = result.GetDouble(start + k, 2, value);
                values[k] = isPresent ? value : 0.0;
                present[k] = isPresent ? 1 : 0;
                if (n == 1) {
                    double time = 0;
                    buffers.times[static_cast<std::size_t>(k)] =
                        result.GetDouble(start + k, 1, time) ? time : 0.0;
                }
            }
        }
        while (!answer.Eof()) answer.Next();
        if (yielded < b) {
            std::fill(buffers.present.begin() + static_cast<std::ptrdiff_t>(first + yielded),
                      buffers.present.begin() + static_cast<std::ptrdiff_t>(first + b), 0);
        }
        if (yielded != b) {
            report.tags.push_back({database, tags[n - 1], b, yielded});
            report.droppedValues += std::max<std::int64_t>(0, yielded - b);
            report.emptyCells += std::max<std::int64_t>(0, b - yielded);
        }
        CloseArchive(archive);
        part += progress.tagStep;
        progress.Set(progress.done + part);
    }
    return b;
}

void TransferBuffers(const TagBuffers& buffers, std::int64_t rows, std::size_t tags,
                     ClientDataSet& table) {
    const std::size_t b = static_cast<std::size_t>(rows);
    for (std::size_t k = 0; k < b; ++k) {
        table.Append();
        table.SetDateTime(0, buffers.times[k]);
        for (std::size_t n = 1; n <= tags; ++n) {
            const std::size_t cell = (n - 1) * b + k;
            if (buffers.present[cell]) table.SetFloat(static_cast<int>(n), buffers.values[cell]);
        }
    }
}

std::vector<ArchivedTag> WideViewFast(const ViewInputs& inputs, ArchiveObjects& archive,
                                      ClientDataSet& table, ProgressSink* progress,
                                      AlignmentReport& report) {
    const std::vector<std::string> databases = ClassDatabasesOf(inputs);
    std::vector<ArchivedTag> tags;
    {
        auto tagList = OpenTagList(databases, inputs.mainConnectionString);
        tags = DefineWideColumns(*tagList, TagListRead::Field, table);
    }
    ProgressState state = StartProgress(progress, databases.size(), tags.size());
    TagBuffers buffers;
    for (const auto& database : databases) {
        const std::int64_t b =
            FillTagBuffers(database, tags, inputs, archive, buffers, state, report);
        TransferBuffers(buffers, b, tags.size(), table);
        state.done += state.databaseShare;
        state.Set(state.done);
    }
    return tags;
}

}  // namespace verlanto

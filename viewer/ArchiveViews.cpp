/*
 * Fills the viewer's table from the class databases, one after another over the same archive
 * connection. The plain view copies rows as they come; the two wide views first define one column
 * per tag from the tag list and then fill them, either tag by tag over every database or database
 * by database through a ClassReader. In each view the column definitions must be in place before
 * the first row is written.
 */
#include "viewer/ArchiveViews.h"

#include "datasource/Command.h"
#include "datasource/DataSet.h"
#include "datasource/Recordset.h"
#include "platform/Regional.h"
#include "viewer/DisplayFormatter.h"
#include "viewer/ResultTable.h"

namespace verlanto {

std::string DefaultRequestText() {
    // The provider's syntax: ":" between the time's fields whatever the user's settings.
    return "TAG:R,1,1980-01-01 00:00:00, " +
           FormatDatePattern("yyyy-MM-dd HH:mm:ss", TomorrowOleDate(), RegionalSettings{});
}

void PlainView(const ViewInputs& inputs, ArchiveObjects& archive, ClientDataSet& table) {
    archive.command.SetCommandText(inputs.request);
    const std::vector<std::string> databases = ClassDatabasesOf(inputs);
    std::vector<std::string> columnNames;
    for (std::size_t i = 0; i < databases.size(); ++i) {
        Recordset& records = ExecuteOn(archive, inputs, databases[i]);
        // The first database alone decides the columns. Their names are kept and passed to GetRows
        // for the later databases, so those must offer the same fields. With no databases the
        // table is left untouched.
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
            // Reads one row from the current bookmark. Nothing else in the loop moves on, so it
            // ends only because GetRows advances the recordset.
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
        DataSet tagList;
        OpenTagList(tagList, databases, inputs.mainConnectionString);
        tags = DefineWideColumns(tagList, TagListRead::Block, table);
    }
    const std::vector<std::string> fields = {"TimeStamp", "RealValue"};
    for (std::size_t n = 1; n <= tags.size(); ++n) {
        archive.command.SetCommandText(BuildTagRequest(inputs.request, tags[n - 1].valueId));
        // Each tag starts again at the top row, but the cursor is not reset between databases. If
        // tags 1 and 2 both have 100 rows in the first database, tag 2's fifth row from the second
        // goes to row 105.
        table.First();
        for (const auto& database : databases) {
            Recordset& records = ExecuteOn(archive, inputs, database);
            while (!records.Eof()) {
                const RowBlock block = records.GetRows(1, records.Bookmark(), fields);
                const Value& value = block.At(1, 0);
                const int column = static_cast<int>(n);
                // Tag 1 creates the rows and gives them their times. Later tags only fill their
                // own column, and their time stamps are not compared. Column 0 is the time, so tag
                // n's column is simply n.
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

std::vector<ArchivedTag> WideViewFast(const ViewInputs& inputs, ArchiveObjects& archive,
                                      ClientDataSet& table, ProgressSink* progress,
                                      AlignmentReport& report, ReadMode reading) {
    const std::vector<std::string> databases = ClassDatabasesOf(inputs);
    std::vector<ArchivedTag> tags;
    {
        DataSet tagList;
        OpenTagList(tagList, databases, inputs.mainConnectionString);
        tags = DefineWideColumns(tagList, TagListRead::Field, table);
    }
    ProgressState state = StartProgress(progress, databases.size(), tags.size());
    ClassReader reader(inputs, databases, tags, archive, state, reading);
    DatabaseAnswers answers;
    while (reader.Next(answers)) {
        // The answers are checked for alignment before they are transferred, and the progress then
        // grows by one database's share.
        AccountAlignment(answers, tags, report);
        TransferAnswers(answers, table);
        state.done += state.databaseShare;
        state.Set(state.done);
    }
    return tags;
}

}  // namespace verlanto

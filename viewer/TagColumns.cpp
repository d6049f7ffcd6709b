/*
 * Reads the archive's tag list, turns it into the columns of the wide result table, and rewrites a
 * request so that it asks for a single tag. OpenTagList comes first; ReadTagList and the
 * DefineWideColumns that takes a data set then walk the open list from its current row to the end.
 * The order of the returned tags is the order of the columns, so tag i (from 0) stands in column i
 * + 1, after the time stamp.
 */
#include "viewer/TagColumns.h"

#include <charconv>

#include "app/ConnectionStrings.h"
#include "datasource/DataSet.h"
#include "datasource/Errors.h"
#include "datasource/Recordset.h"
#include "platform/RegExpr.h"
#include "viewer/ResultTable.h"

namespace verlanto {

namespace {

const char* const kTagListQuery =
    "SELECT ValueID, ValueName FROM [dbo].[Archive] ORDER BY ValueID ASC";

// The tag on the tag list's current row.
ArchivedTag CurrentTag(DataSet& tagList) {
    return {tagList.FieldAsInteger(0), TagColumnName(tagList.FieldAsString(1))};
}

}  // namespace

std::string TagColumnName(const std::string& tagName) {
    static const RegExpr trailingSpace(R"(\s+$)");
    return trailingSpace.Replace(tagName, "", false);
}

// For tag 7 the request "V,12,x" becomes "V,7,x". The first field must not be empty, or the
// pattern finds nothing and the text stays as it is.
std::string BuildTagRequest(const std::string& request, std::int64_t tag) {
    static const RegExpr tagField("^([^,]+),[^,]*,");
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, tag);
    // The comma also ends the group number: with tag 7 written straight after it, "$17" would name
    // another group.
    std::string replacement = "$1,";
    replacement.append(digits, written.ptr);
    replacement += ',';
    return tagField.Replace(request, replacement, true);
}

bool OpenTagList(DataSet& tagList, const std::vector<std::string>& classDatabases,
                 const std::string& mainConnectionString) {
    if (classDatabases.empty()) {
        throw EDatabaseError(
            "The database class has no databases on this server (List index out of bounds (0))");
    }
    const std::string connectionString =
        CatalogueRewrite(mainConnectionString, classDatabases.front());
    // The same class on the same server keeps the open list; another connection string
    // closes it.
    if (connectionString != tagList.ConnectionString()) {
        tagList.SetConnectionString(connectionString);
    }
    tagList.SetCommandText(kTagListQuery);
    // The cursor of a list kept open is not moved back here, so a caller that gets false may find
    // it at its end.
    if (tagList.Active()) return false;
    tagList.Open();
    return true;
}

std::vector<ArchivedTag> ReadTagList(DataSet& tagList) {
    std::vector<ArchivedTag> tags;
    while (!tagList.Eof()) {
        tags.push_back(CurrentTag(tagList));
        tagList.Next();
    }
    return tags;
}

std::vector<ArchivedTag> ReadClassTags(const std::vector<std::string>& classDatabases,
                                       const std::string& mainConnectionString) {
    DataSet tagList;
    OpenTagList(tagList, classDatabases, mainConnectionString);
    return ReadTagList(tagList);
}

void DefineWideColumns(const std::vector<ArchivedTag>& tags, ClientDataSet& table) {
    table.ClearDefinitions();
    table.AddDefinition("Timestamp", FieldType::DateTime, 0);
    for (const auto& tag : tags) table.AddDefinition(tag.name, FieldType::Float, 0);
    table.Close();
    table.CreateDataSet();
}

std::vector<ArchivedTag> DefineWideColumns(DataSet& tagList, TagListRead how,
                                           ClientDataSet& table) {
    table.ClearDefinitions();
    table.AddDefinition("Timestamp", FieldType::DateTime, 0);
    std::vector<ArchivedTag> tags;
    Recordset& records = tagList.Records();
    // Both branches have to move the cursor or the loop would not end: GetRows steps past the row
    // it fetched, while the field reads need Next.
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

}  // namespace verlanto

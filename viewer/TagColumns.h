#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace verlanto {

class ClientDataSet;
class DataSet;

// One archived tag of the class, as the tag list of the first class database holds it.
struct ArchivedTag {
    std::int64_t valueId = 0;
    std::string name;  // the column name: the tag name without trailing white space
};

// A tag's column name: its name without the run of white space (\s) at its end.
std::string TagColumnName(const std::string& tagName);

// The request text rewritten to ask for one tag: the text between the first and the
// second comma becomes `tag` in decimal; without such a field the text is unchanged.
std::string BuildTagRequest(const std::string& request, std::int64_t tag);

// Points `tagList` at the tag list of the first class database, read through SQL
// Server, and opens it. A data set that is open on that list already stays as it is:
// returns true when the list was read anew, false when the open one was kept. Throws
// when the class has no databases.
bool OpenTagList(DataSet& tagList, const std::vector<std::string>& classDatabases,
                 const std::string& mainConnectionString);

enum class TagListRead { Block, Field };

// Gives the result table the wide table's columns ("Timestamp", then one float column
// per tag) and recreates it, empty. Returns the tags in tag-number order.
std::vector<ArchivedTag> DefineWideColumns(DataSet& tagList, TagListRead how, ClientDataSet& table);

// The same columns for tags already read (all of the tag list or a part of it).
void DefineWideColumns(const std::vector<ArchivedTag>& tags, ClientDataSet& table);

// Reads the tag list as the header of the wide table without touching a result table.
std::vector<ArchivedTag> ReadTagList(DataSet& tagList);

// The class's tag list, opened and read on a data set of its own.
std::vector<ArchivedTag> ReadClassTags(const std::vector<std::string>& classDatabases,
                                       const std::string& mainConnectionString);

}  // namespace verlanto

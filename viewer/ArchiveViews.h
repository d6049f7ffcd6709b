#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace verlanto {

class ClientDataSet;
class Command;
class Connection;
class DataSet;
class ProgressSink;

// What a view reads from the windows, taken at the moment the view starts: the two
// connection strings of the main window, the database class of the viewer's caption
// and the request text of its request box.
struct ViewInputs {
    std::string mainConnectionString;
    std::string providerConnectionString;
    std::string className;
    std::string request;
};

// The viewer's archive connection with its one command and the data set that wraps
// the command's answers.
struct ArchiveObjects {
    Connection& connection;
    Command& command;
    DataSet& dataSet;
};

// One archived tag of the class, as the tag list of the first class database holds it.
struct ArchivedTag {
    std::int64_t valueId = 0;
    std::string name;  // the column name: the tag name without trailing white space
};

// A tag whose answer in one class database had more or fewer rows than the first
// tag's, so that its values could not be paired row by row.
struct MisalignedTag {
    std::string database;
    ArchivedTag tag;
    std::int64_t rows = 0;    // rows of the first tag in that database
    std::int64_t values = 0;  // values the tag yielded there
};

// What the buffered wide views and the CSV export tell the user after they finish.
struct AlignmentReport {
    std::vector<MisalignedTag> tags;
    std::int64_t droppedValues = 0;  // surplus values that had no row
    std::int64_t emptyCells = 0;     // rows the tag had no value for
    bool Empty() const { return tags.empty(); }
    std::string Message() const;  // one message for the user; empty when all lined up
};

// The request the viewer starts with: everything of tag 1 up to tomorrow, 00:00:00.
std::string DefaultRequestText();

// The class databases of the class, as discovery lists them.
std::vector<std::string> ClassDatabasesOf(const ViewInputs& inputs);

// Opens the tag list of the first class database through SQL Server; throws when the
// class has no databases.
std::unique_ptr<DataSet> OpenTagList(const std::vector<std::string>& classDatabases,
                                     const std::string& mainConnectionString);

enum class TagListRead { Block, Field };

// Gives the result table the wide table's columns ("Timestamp", then one float column
// per tag) and recreates it, empty. Returns the tags in tag-number order.
std::vector<ArchivedTag> DefineWideColumns(DataSet& tagList, TagListRead how, ClientDataSet& table);

// Reads the tag list as the header of the wide table without touching a result table.
std::vector<ArchivedTag> ReadTagList(DataSet& tagList);

// "View": the request to every class database, every returned row and column.
void PlainView(const ViewInputs& inputs, ArchiveObjects& archive, ClientDataSet& table);

// "View All (Slow)": tag by tag, pairing the rows of every tag by position. Returns T.
std::int64_t WideViewSlow(const ViewInputs& inputs, ArchiveObjects& archive, ClientDataSet& table);

// The two buffers of the buffered route, sized for the largest class database met.
struct TagBuffers {
    std::vector<double> values;          // T x capacity: tag n's row k at (n - 1) * b + k
    std::vector<unsigned char> present;  // 0 where a cell stays empty (missing or null value)
    std::vector<double> times;           // capacity time stamps of the first tag
    std::int64_t capacity = 0;
};

// The buffered route's progress arithmetic.
struct ProgressState {
    ProgressSink* sink = nullptr;
    double databaseShare = 0;
    double tagStep = 0;
    double done = 0;
    void Set(double position) const;
};
ProgressState StartProgress(ProgressSink* sink, std::size_t databases, std::size_t tags);

// Reads one class database into the buffers; returns b, the first tag's row count.
std::int64_t FillTagBuffers(const std::string& database, const std::vector<ArchivedTag>& tags,
                            const ViewInputs& inputs, ArchiveObjects& archive, TagBuffers& buffers,
                            ProgressState& progress, AlignmentReport& report);

// Appends one class database's rows to the result table, each row complete.
void TransferBuffers(const TagBuffers& buffers, std::int64_t rows, std::size_t tags,
                     ClientDataSet& table);

// "View All (Fast)" without its window work: fills the wide table database by database.
// Returns the tags; the report tells which tags did not line up.
std::vector<ArchivedTag> WideViewFast(const ViewInputs& inputs, ArchiveObjects& archive,
                                      ClientDataSet& table, ProgressSink* progress,
                                      AlignmentReport& report);

}  // namespace verlanto

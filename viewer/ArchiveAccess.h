#pragma once

#include <memory>
#include <string>
#include <vector>

namespace verlanto {

class AnswerJoin;
class Command;
class Connection;
class DataSet;
class Recordset;

// What a view reads from the windows, taken at the moment the view starts: the two
// connection strings of the main window, the database class of the viewer's caption
// and the request text of its request box.
struct ViewInputs {
    std::string mainConnectionString;
    std::string providerConnectionString;
    std::string className;
    std::string request;
    // Where set, the answers of all class databases are joined into one before they are
    // used (the export's time step, whose intervals run across the databases).
    std::shared_ptr<AnswerJoin> join;
};

// The viewer's archive connection with its one command and the data set that wraps
// the command's answers.
struct ArchiveObjects {
    Connection& connection;
    Command& command;
    DataSet& dataSet;
};

// The class databases of the class, as discovery lists them.
std::vector<std::string> ClassDatabasesOf(const ViewInputs& inputs);

// Points the archive connection at one class database. A failed earlier operation may
// have left the connection open; it is closed first so that the connection string can
// be set.
void PointArchiveAt(ArchiveObjects& archive, const ViewInputs& inputs, const std::string& database);

// Points the archive connection at one class database and runs the command there.
Recordset& ExecuteOn(ArchiveObjects& archive, const ViewInputs& inputs,
                     const std::string& database);

// Lets go of the answer and the connection once a class database is read.
void CloseArchive(ArchiveObjects& archive);

}  // namespace verlanto

/*
 * Takes the one archive connection through a cycle per class database: close, set the connection
 * string, open, execute and, once the caller has read the rows, close again.
 */
#include "viewer/ArchiveAccess.h"

#include "app/ConnectionStrings.h"
#include "app/Discovery.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "datasource/Recordset.h"

namespace verlanto {

std::vector<std::string> ClassDatabasesOf(const ViewInputs& inputs) {
    std::vector<std::string> databases;
    GetClassDatabases(inputs.mainConnectionString, inputs.className, databases);
    return databases;
}

void PointArchiveAt(ArchiveObjects& archive, const ViewInputs& inputs,
                    const std::string& database) {
    archive.connection.Close();
    archive.connection.SetConnectionString(
        ProviderConnectionStringFor(inputs.providerConnectionString, database));
}

Recordset& ExecuteOn(ArchiveObjects& archive, const ViewInputs& inputs,
                     const std::string& database) {
    PointArchiveAt(archive, inputs, database);
    archive.connection.Open();
    // The returned reference comes from the data set, so its rows must be read before CloseArchive
    // or another ExecuteOn.
    archive.dataSet.SetRecordset(archive.command.Execute());
    return archive.dataSet.Records();
}

void CloseArchive(ArchiveObjects& archive) {
    archive.dataSet.Close();
    archive.connection.Close();
}

}  // namespace verlanto

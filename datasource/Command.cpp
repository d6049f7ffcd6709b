/*
 * Runs the command text through the connection's provider session, opening the connection first,
 * and hands the result to a new Recordset; an empty result becomes an exception.
 */
#include "datasource/Command.h"

#include "datasource/Connection.h"
#include "datasource/Errors.h"
#include "datasource/Provider.h"
#include "datasource/Recordset.h"

namespace verlanto {

std::unique_ptr<Recordset> Command::Execute() {
    connection_.Open();
    auto result = connection_.Session().Execute(commandText_);
    if (!result)
        throw EOleException("The command returned no recordset: " + QuoteForMessage(commandText_));
    return std::make_unique<Recordset>(std::move(result));
}

}  // namespace verlanto

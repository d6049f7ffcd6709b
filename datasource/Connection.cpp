/*
 * Holds a connection string and at most one provider session, whose presence is what makes the
 * connection open. Open looks up the provider named in the string and lets it create the session.
 */
#include "datasource/Connection.h"

#include "datasource/Errors.h"
#include "datasource/Provider.h"

namespace verlanto {

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::SetConnectionString(const std::string& text) {
    if (session_) throw EDatabaseError("Operation not allowed when the connection is open");
    connectionString_ = text;
}

void Connection::Open() {
    if (session_) return;
    const ConnectionClauses clauses(connectionString_);
    const auto progId = clauses.Find("Provider");
    if (!progId || progId->empty()) {
        throw EOleException("The connection string names no provider (no Provider clause)");
    }
    // Assigned only once the provider has succeeded; if it throws, the connection stays closed.
    session_ = ProviderRegistry::Instance().Find(*progId)->Open(clauses);
}

void Connection::Close() { session_.reset(); }

ProviderSession& Connection::Session() {
    if (!session_) throw EDatabaseError("Operation not allowed when the connection is closed");
    return *session_;
}

}  // namespace verlanto

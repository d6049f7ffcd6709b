#pragma once

#include <memory>
#include <string>

namespace verlanto {

class ProviderSession;

// A connection: the provider is picked by the Provider clause of the connection string.
class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& ConnectionString() const { return connectionString_; }
    // Only while closed; on an open connection it throws EDatabaseError.
    void SetConnectionString(const std::string& text);

    void Open();      // harmless on an open connection
    void Close();     // harmless on a closed connection
    void Cancel() {}  // nothing is ever pending: every command completes in Execute
    bool Connected() const { return session_ != nullptr; }

    ProviderSession& Session();  // the open session; throws EDatabaseError when closed

  private:
    std::string connectionString_;
    std::unique_ptr<ProviderSession> session_;
};

}  // namespace verlanto

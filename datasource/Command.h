#pragma once

#include <memory>
#include <string>

namespace verlanto {

class Connection;
class Recordset;

// A command bound to one connection.
class Command {
  public:
    explicit Command(Connection& connection) : connection_(connection) {}

    const std::string& CommandText() const { return commandText_; }
    void SetCommandText(const std::string& text) { commandText_ = text; }

    // Opens the connection first when it is closed. Returns an open recordset on its
    // first row; throws EOleException when the command yields no recordset.
    std::unique_ptr<Recordset> Execute();

  private:
    Connection& connection_;
    std::string commandText_;
};

}  // namespace verlanto

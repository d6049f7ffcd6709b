#pragma once

#include <stdexcept>
#include <string>

namespace verlanto {

// A command line the export tool cannot run: an unknown option, a value of the wrong
// form, options that exclude each other.
class EExportUsage : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the command names is not there: the station, the class, a tag, or a time window
// (one that ends before it begins).
class EExportNotFound : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace verlanto

#pragma once

#include <memory>
#include <string>

namespace verlanto {

class RegExpr;

// Derives the database class of a database name: the name without its one or two
// trailing "_<12 digits>" segment suffixes. The patterns are compiled once per object,
// so one listing builds one object.
class ClassNamePatterns {
  public:
    ClassNamePatterns();
    ~ClassNamePatterns();
    std::string ClassNameOf(const std::string& databaseName) const;

  private:
    std::unique_ptr<RegExpr> twoSuffixes_;
    std::unique_ptr<RegExpr> oneSuffix_;
};

}  // namespace verlanto

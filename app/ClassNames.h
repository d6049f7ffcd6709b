#pragma once

#include <memory>
#include <optional>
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

// The time a segment database's name says it begins at, as an OLE date: a name with two
// suffixes "_yyyyMMddHHmm_yyyyMMddHHmm" (the segment's begin and end; the class listing
// drops both) whose first names a real time not after the second. nullopt for any other
// name.
std::optional<double> SegmentBeginOf(const std::string& databaseName);

}  // namespace verlanto

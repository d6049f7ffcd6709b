#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/StationWriter.h"

namespace verlanto::test {

// Sets an environment variable for the life of the object and restores the old state.
class ScopedEnvironment {
  public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// The value of tag `tag` (1-based ValueID) in row `row` of class database `database`
// (0-based); nullopt is stored as NULL.
using StationValue = std::function<std::optional<double>(int database, int tag, std::size_t row)>;

// database * 1000 + tag + row / 1000: every value tells where it came from.
std::optional<double> DefaultStationValue(int database, int tag, std::size_t row);

// A temporary station root, set as VERLANTO_STATIONS for the test's life and removed
// afterwards. Station() writes the instance WINCC in it.
class StationFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& Root() const { return root_; }
    StationWriter& Station();  // instance WINCC, created on first use

    // A database class: one segment database per entry of timesPerDatabase, named
    // <className>_<yyyyMMddHHmm of its first time>_<yyyyMMddHHmm of its last time>
    // (the segment index stands in for the times when it has none), each holding the
    // tags 1..tags named "Tag_<n>" and, for every time, one row per tag, tags
    // interleaved. Returns the database names in catalogue order.
    std::vector<std::string> CreateClass(const std::string& className, int tags,
                                         const std::vector<std::vector<double>>& timesPerDatabase,
                                         const StationValue& value = DefaultStationValue);

    // `count` times from `first` (OLE date) on, `stepSeconds` apart.
    static std::vector<double> EvenTimes(double first, std::size_t count, double stepSeconds);

  private:
    std::filesystem::path root_;
    std::unique_ptr<ScopedEnvironment> stationsVariable_;
    std::unique_ptr<StationWriter> station_;
};

}  // namespace verlanto::test

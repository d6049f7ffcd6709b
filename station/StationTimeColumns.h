#pragma once

// The time columns that the tags of one database share. Internal to the station's archive
// provider.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <tuple>
#include <vector>

#include "station/StationTagSeries.h"

namespace verlanto::station_archive {

// The time columns kept for the tags of one database so far, found by their length and
// first and last time (compared bit for bit), the latest first: consecutive tags mostly
// hold the same times.
class TimeColumns {
  public:
    // The kept column holding exactly `head` followed by `tail`, or null.
    TimeColumn Find(std::span<const double> head, std::span<const double> tail = {}) const {
        const std::size_t size = head.size() + tail.size();
        if (size == 0) return nullptr;
        const double first = head.empty() ? tail.front() : head.front();
        const double last = tail.empty() ? head.back() : tail.back();
        const auto equal = [&](const TimeColumn& kept) {
            return kept->times.size() == size && Same(head, kept->times.data()) &&
                   Same(tail, kept->times.data() + head.size());
        };
        if (latest_ && equal(latest_)) return latest_;
        const auto found = kept_.find(Key{size, Bits(first), Bits(last)});
        if (found == kept_.end()) return nullptr;
        for (const auto& kept : found->second) {
            if (equal(kept)) return kept;
        }
        return nullptr;
    }

    void Keep(const TimeColumn& column) {
        const std::vector<double>& times = column->times;
        if (times.empty()) return;
        latest_ = column;
        auto& candidates = kept_[Key{times.size(), Bits(times.front()), Bits(times.back())}];
        // Columns that agree at both ends yet differ are rare; a few make the search no
        // slower for a database full of them.
        if (candidates.size() < kCandidates) candidates.push_back(column);
    }

  private:
    static constexpr std::size_t kCandidates = 4;
    using Key = std::tuple<std::size_t, std::uint64_t, std::uint64_t>;

    static std::uint64_t Bits(double t) { return std::bit_cast<std::uint64_t>(t); }
    static bool Same(std::span<const double> part, const double* kept) {
        return part.empty() || std::memcmp(part.data(), kept, part.size_bytes()) == 0;
    }

    TimeColumn latest_;
    std::map<Key, std::vector<TimeColumn>> kept_;
};

}  // namespace verlanto::station_archive

#pragma once

// The rows of a tag in memory, column by column. Internal to the station's archive provider.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace verlanto::station_archive {

// In memory a missing RealValue is a NaN: a REAL column cannot hold one, so it never
// stands for a stored number.
inline const double kNull = std::numeric_limits<double>::quiet_NaN();

template <typename T>
std::vector<T> Permuted(const std::vector<T>& values, const std::vector<std::uint32_t>& order) {
    std::vector<T> result;
    result.reserve(values.size());
    for (std::uint32_t i : order) result.push_back(values[i]);
    return result;
}

// Quality and Flags: most archives hold one value throughout (0), so a column keeps a
// single value until another one arrives, then 32-bit values until a wider one does.
class IntColumn {
  public:
    void Push(std::int64_t v) {
        if (uniform_) {
            if (size_ == 0) first_ = v;
            if (v == first_) {
                ++size_;
                return;
            }
            Materialize();
        }
        Append(v);
        ++size_;
    }
    // The rows of `other` after this column's own.
    void Append(const IntColumn& other) {
        if (other.size_ == 0) return;
        if (uniform_ && other.uniform_ && (size_ == 0 || first_ == other.first_)) {
            first_ = other.first_;
            size_ += other.size_;
            return;
        }
        for (std::size_t i = 0; i < other.size_; ++i) Push(other.At(i));
    }
    bool Uniform(std::int64_t& value) const {
        if (uniform_) value = first_;
        return uniform_;
    }
    std::int64_t At(std::size_t i) const {
        if (uniform_) return first_;
        return wide_ ? wideValues_[i] : narrowValues_[i];
    }
    void Reorder(const std::vector<std::uint32_t>& order) {
        if (uniform_) return;
        if (wide_) {
            wideValues_ = Permuted(wideValues_, order);
        } else {
            narrowValues_ = Permuted(narrowValues_, order);
        }
    }
    void Shrink() {
        narrowValues_.shrink_to_fit();
        wideValues_.shrink_to_fit();
    }
    std::size_t Bytes() const {
        return narrowValues_.capacity() * sizeof(std::int32_t) +
               wideValues_.capacity() * sizeof(std::int64_t);
    }

  private:
    static bool Fits(std::int64_t v) {
        return v >= std::numeric_limits<std::int32_t>::min() &&
               v <= std::numeric_limits<std::int32_t>::max();
    }
    void Materialize() {
        uniform_ = false;
        if (Fits(first_)) {
            narrowValues_.assign(size_, std::int32_t(first_));
        } else {
            wide_ = true;
            wideValues_.assign(size_, first_);
        }
    }
    void Append(std::int64_t v) {
        if (!wide_ && !Fits(v)) {
            wide_ = true;
            wideValues_.assign(narrowValues_.begin(), narrowValues_.end());
            narrowValues_ = {};
        }
        if (wide_) {
            wideValues_.push_back(v);
        } else {
            narrowValues_.push_back(std::int32_t(v));
        }
    }

    std::size_t size_ = 0;
    bool uniform_ = true;
    std::int64_t first_ = 0;
    bool wide_ = false;
    std::vector<std::int32_t> narrowValues_;
    std::vector<std::int64_t> wideValues_;
};

// A time column as the tags of one database may share it. Where several do, the loading
// puts the stamps in whole milliseconds beside it (MillisecondsOf of each), for the
// time-weighted means of every tag that shares it.
struct StampColumn {
    StampColumn() = default;
    explicit StampColumn(std::vector<double>&& t) : times(std::move(t)) {}

    std::vector<double> times;
    // Empty, or as many as the times; set before the column is answered from.
    mutable std::vector<double> milliseconds;
};

using TimeColumn = std::shared_ptr<const StampColumn>;

// The rows of one tag, ascending by time, ties in insertion order.
struct TagSeries {
    // Never null. A logger writes every tag at every step, so the tags of one database
    // mostly hold the same times: they share one column then.
    TimeColumn times = std::make_shared<const StampColumn>();
    std::vector<double> values;  // kNull for a missing or non-numeric RealValue
    IntColumn quality, flags;
    // A row whose TimeStamp is no date makes every request for the tag fail.
    bool damaged = false;

    const std::vector<double>& Times() const { return times->times; }
    // The times in milliseconds, or nullptr where they are not kept.
    const double* Milliseconds() const {
        return times->milliseconds.empty() ? nullptr : times->milliseconds.data();
    }

    // Without the time column, which other tags may share: a database counts each once.
    std::size_t BytesBesideTimes() const {
        return sizeof(TagSeries) + values.capacity() * sizeof(double) + quality.Bytes() +
               flags.Bytes();
    }
};

}  // namespace verlanto::station_archive

// The time step over a run of values. Any archive a tag may hold (duplicate stamps,
// stamps less than a millisecond apart, nulls, zeros of both signs, infinities, long
// steady stretches), handed over as runs in parts, with or without the stamps in
// milliseconds beside them, gives bit for bit the rows that the same values give one by
// one, for each of the 14 aggregates.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "aggregate/Aggregate.h"
#include "fuzz/Check.h"

namespace verlanto {
namespace {

using fuzz::Require;

constexpr std::int64_t kBegin = std::int64_t(45000) * 86400000;  // a midnight, in ms
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string Describe(const AggregateRow& row) {
    return std::to_string(row.time) + " " + std::to_string(row.value) + " (bits " +
           std::to_string(std::bit_cast<std::uint64_t>(row.value)) + ") " +
           std::to_string(row.quality) + " " + std::to_string(row.flags);
}

bool SameBits(const AggregateRow& a, const AggregateRow& b) {
    return std::bit_cast<std::uint64_t>(a.time) == std::bit_cast<std::uint64_t>(b.time) &&
           std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) &&
           a.quality == b.quality && a.flags == b.flags;
}

}  // namespace
}  // namespace verlanto

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace verlanto;
    FuzzedDataProvider input(data, size);
    const Aggregate aggregate = kEveryAggregate[input.ConsumeIntegralInRange<int>(0, 13)];
    // Mostly short intervals, so that many hold a value or two.
    const std::int64_t seconds = input.ConsumeBool()
                                     ? input.ConsumeIntegralInRange<std::int64_t>(1, 30)
                                     : input.ConsumeIntegralInRange<std::int64_t>(1, 600);
    const std::int64_t begin = kBegin + input.ConsumeIntegralInRange<std::int64_t>(-60000, 60000);
    const std::int64_t end = begin + input.ConsumeIntegralInRange<std::int64_t>(0, 86400000);
    const std::size_t pieces = input.ConsumeIntegralInRange<std::size_t>(1, 6);
    const bool withStamps = input.ConsumeBool();

    // The archive: each value's stamp from the one before, and the value.
    std::vector<double> times, values;
    std::int64_t ms = kBegin - 120000;
    double time = OleFromMilliseconds(ms), value = 0;
    const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, 600);
    for (std::size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        const std::uint8_t how = input.ConsumeIntegral<std::uint8_t>();
        switch (how % 8) {
            case 0:
                break;  // the same stamp again
            case 1:
                time = std::nextafter(time, kInf);  // less than a millisecond on
                break;
            case 2:
                ms += 1;
                time = OleFromMilliseconds(ms);
                break;
            case 3:
                ms += input.ConsumeIntegralInRange<std::int64_t>(0, 3 * seconds * 1000);
                time = OleFromMilliseconds(ms);
                break;
            default:
                ms += 10000;  // a logger's steady step
                time = OleFromMilliseconds(ms);
        }
        switch ((how / 8) % 8) {
            case 0:
                value = std::numeric_limits<double>::quiet_NaN();
                break;
            case 1:
                value = (how & 0x40) ? 0.0 : -0.0;
                break;
            case 2:
                value = (how & 0x40) ? kInf : -kInf;
                break;
            case 3:
                break;  // as before
            case 4:
                value = input.ConsumeFloatingPoint<double>();
                break;
            default:
                value = double(input.ConsumeIntegralInRange<int>(-1000, 1000)) / 7.0;
        }
        if (time < (times.empty() ? -kInf : times.back())) time = times.back();
        times.push_back(time);
        values.push_back(value);
    }
    std::vector<double> stampsMs;
    for (const double t : times) stampsMs.push_back(MillisecondsOf(t));

    const TimeStep step{seconds, aggregate};
    IntervalAggregator oneByOne(step, begin, end), run(step, begin, end);
    for (std::size_t i = 0; i < times.size(); ++i) oneByOne.Add(times[i], values[i], 192, 0);
    oneByOne.Finish();
    const std::size_t n = times.size();
    std::size_t from = 0;
    for (std::size_t part = 1; part <= pieces; ++part) {
        const std::size_t to = part == pieces ? n : n * part / pieces;
        run.AddRun(times.data() + from, values.data() + from, to - from, 192, 0,
                   withStamps ? stampsMs.data() + from : nullptr);
        from = to;
    }
    run.Finish();

    const auto& got = run.Rows();
    const auto& expected = oneByOne.Rows();
    Require(got.size() == expected.size(), "a run gives as many rows as the values one by one",
            std::to_string(got.size()), std::to_string(expected.size()));
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (!SameBits(got[i], expected[i])) {
            fuzz::Fail(("row " + std::to_string(i) + " of " + AggregateName(aggregate) +
                        (withStamps ? ", with the stamps in ms" : ""))
                           .c_str(),
                       Describe(got[i]), Describe(expected[i]));
        }
    }
    return 0;
}

// Redraw of a trend of 20 tags x 500,000 rows (5 s apart, about 29 days) at 1,600
// pixels: the trend's plot decimating every line from the result table's columns and
// drawing it, against the floor of one pass over the same 21 columns that only finds
// each column's minimum and maximum (empty cells skipped).
//
// Targets: a redraw within 3 x that floor (processor time, medians, same run); the memory
// the trend needs above the open table, while it loads and redraws, under 5 % of the
// table. The window itself (its widgets and the plot's pixel buffers, the same for any
// table) is made and drawn empty before the count starts. Beside it, for comparison, the
// same lines drawn by QCustomPlot from every point (its own graphs, which hold a copy of
// the points).
//
// The same redraws with the trend's window and its statistics pane open: each time the
// range changes the pane computes every line's statistics over the visible range anew.
// The statistics alone over the 10 M visible values: within 1.5 x one min/max pass over
// the 20 value columns (the same floor without the time column).
//
// Arguments: --runs N (default 7).
#include <malloc.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/PassSupport.h"
#include "bench/Usage.h"
#include "trend/Decimation.h"
#include "trend/TrendSource.h"
#include "trend/ui/TrendCurve.h"
#include "trend/ui/TrendPlot.h"
#include "trend/ui/TrendWindow.h"
#include "viewer/ResultTable.h"

namespace {

using namespace verlanto;
using namespace verlanto::bench;

constexpr int kTags = 20;
constexpr int kRows = 500000;
constexpr int kPixels = 1600;
constexpr double kStart = 45000.0;

double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Slow waves with noise and one empty cell in a thousand, as an archive of a plant.
void Fill(ClientDataSet& table) {
    table.AddDefinition("Timestamp", FieldType::DateTime);
    for (int tag = 1; tag <= kTags; ++tag) {
        table.AddDefinition("Tag_" + std::to_string(tag), FieldType::Float);
    }
    table.CreateDataSet();
    table.Reserve(kRows);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0, 0.3);
    for (int row = 0; row < kRows; ++row) {
        table.Append();
        table.SetDateTime(0, kStart + row * 5.0 / 86400);
        for (int tag = 1; tag <= kTags; ++tag) {
            if ((row + 37 * tag) % 1000 == 0) continue;
            table.SetFloat(tag, tag * 10 + 5 * std::sin(row / (500.0 + 40 * tag)) + noise(random));
        }
    }
}

// The floor: every column's minimum and maximum in one pass, a word of null bits at a time.
double MinMaxPass(const ClientDataSet& table, int firstColumn = 0) {
    double sum = 0;
    for (int column = firstColumn; column < table.ColumnCount(); ++column) {
        const ColumnBlocks<double> cells = table.NumberBlocks(column);
        double low = INFINITY, high = -INFINITY;
        for (std::size_t block = 0; block * cells.blockRows < cells.rows; ++block) {
            const std::size_t count =
                std::min(cells.blockRows, cells.rows - block * cells.blockRows);
            const double* v = cells.blocks[block].values;
            const std::uint64_t* nulls = cells.blocks[block].nulls;
            for (std::size_t word = 0; word * 64 < count; ++word) {
                const std::size_t end = std::min(count, word * 64 + 64);
                if (nulls[word] == 0) {
                    for (std::size_t i = word * 64; i < end; ++i) {
                        low = v[i] < low ? v[i] : low;
                        high = v[i] > high ? v[i] : high;
                    }
                } else {
                    for (std::size_t i = word * 64; i < end; ++i) {
                        if ((nulls[word] >> (i % 64)) & 1) continue;
                        low = v[i] < low ? v[i] : low;
                        high = v[i] > high ? v[i] : high;
                    }
                }
            }
        }
        sum += low + high;
    }
    return sum;
}

std::vector<std::string> TagNames() {
    std::vector<std::string> names;
    for (int tag = 1; tag <= kTags; ++tag) names.push_back("Tag_" + std::to_string(tag));
    return names;
}

// Sizes a plot so that its time axis is exactly kPixels wide.
template <class Plot, class Area>
void FitWidth(Plot& plot, Area area) {
    plot.resize(kPixels + 300, 900);
    for (int tries = 0; tries < 4; ++tries) {
        plot.replot(QCustomPlot::rpImmediateRefresh);
        const int off = area()->width() - kPixels;
        if (off == 0) return;
        plot.resize(plot.width() - off, plot.height());
    }
}

const char* const kUsage = R"usage(Usage: bench_trend_redraw [--runs N]

Redraw of a trend of 20 tags x 500,000 rows at 1,600 pixels: the trend's plot
decimating every line from the result table's columns and drawing it, against the
floor of one pass over the same 21 columns that only finds each column's minimum and
maximum. Prints processor times (medians) and their ratio (target: within 3 x), the
decimation alone, QCustomPlot drawing every point itself for comparison, and the memory
the trend needs above the table (target: under 5 % of it). Runs on Qt's offscreen
platform unless QT_QPA_PLATFORM names another. Writes no files; outside a desktop session
the toolkit's runtime folder is a temporary one, removed at the end.

Options:
  --runs N     redraws measured (default 7)
  -h, --help   this text, and nothing is run
)usage";

}  // namespace

int main(int argc, char** argv) {
    if (AskedForHelp(argc, argv, kUsage)) return 0;
    int runs = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs") {
            runs = PositiveNumber(argc, argv, i, kUsage);
        } else {
            UsageError(std::string("unknown argument: ") + argv[i], kUsage);
        }
    }
    const TemporaryFiles temporary;
    // Outside a desktop session the toolkit would leave a runtime folder of its own in
    // $TMPDIR; this one is removed at the end.
    if (getenv("XDG_RUNTIME_DIR") == nullptr) {
        const auto runtime = TemporaryFiles::MakeFolder("verlanto-bench-runtime-");
        if (!runtime.empty()) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int toolkitArguments = 1;  // the options are the benchmark's own
    QApplication application(toolkitArguments, argv);

    malloc_trim(0);
    const double heapBefore = HeapInUse();
    ClientDataSet table;
    Fill(table);
    const double tableBytes = HeapInUse() - heapBefore;

    // The size at which the plot's time axis is 1,600 pixels wide, legend and all.
    TrendSource source(table);
    QSize size;
    {
        source.Load(TagNames());
        TrendPlot sizing([&] { return &source; });
        sizing.show();
        sizing.Rebuild(true);
        FitWidth(sizing, [&] { return sizing.Area(); });
        size = sizing.size();
    }
    // The trend's window drawn empty at that size first: what it costs does not depend
    // on the table.
    bool loaded = false;
    TrendPlot plot([&]() -> const TrendSource* { return loaded ? &source : nullptr; });
    plot.show();
    plot.resize(size);
    plot.replot(QCustomPlot::rpImmediateRefresh);

    malloc_trim(0);
    const double heapIdle = HeapInUse();
    HeapPeak peak;
    double steadyRise = 0;
    loaded = source.Load(TagNames());
    plot.Rebuild(true);
    plot.replot(QCustomPlot::rpImmediateRefresh);
    if (plot.Area()->width() != kPixels) {
        std::fprintf(stderr, "the time axis is %d pixels wide\n", plot.Area()->width());
    }
    const QCPRange whole = plot.TimeAxis()->range();
    std::vector<Cost> redraws, decimations, floors;
    double sink = 0;
    for (int run = 0; run < runs; ++run) {
        floors.push_back(Measure([&] { sink += MinMaxPass(table); }));
        // A range that differs in the last bit: the lines are decimated anew each time.
        plot.TimeAxis()->setRange(whole.lower - (run % 2) * 1e-9, whole.upper);
        redraws.push_back(Measure([&] { plot.replot(QCustomPlot::rpImmediateRefresh); }));
        steadyRise = std::max(steadyRise, HeapInUse() - heapIdle);
    }
    const double newPeak = peak.Stop();
    const double peakRise = std::max(newPeak, steadyRise);

    // The decimation by itself, into points of its own, once the count has stopped.
    for (int run = 0; run < runs; ++run) {
        std::vector<std::vector<PlotPoint>> points(kTags);
        std::vector<TrendSource::Request> requests;
        for (std::size_t line = 0; line < points.size(); ++line) {
            requests.push_back({line, &points[line]});
        }
        decimations.push_back(Measure(
            [&] { source.Decimate(PixelColumns(whole.lower, whole.upper, kPixels), requests); }));
    }
    // The window with its statistics pane open, its plot as wide as the one above.
    std::vector<Cost> paneRedraws, statistics, valueFloors;
    {
        TrendWindow window(table, nullptr);
        window.show();
        window.resize(size.width() + 40, size.height() + 360);
        window.Open(TagNames(), "Bench");
        window.StatisticsButton->click();
        QCoreApplication::processEvents();
        for (int tries = 0; tries < 4; ++tries) {
            window.Plot->replot(QCustomPlot::rpImmediateRefresh);
            const int off = window.Plot->Area()->width() - kPixels;
            if (off == 0) break;
            window.resize(window.width() - off, window.height());
            QCoreApplication::processEvents();
        }
        if (window.Plot->Area()->width() != kPixels) {
            std::fprintf(stderr, "the window's time axis is %d pixels wide\n",
                         window.Plot->Area()->width());
        }
        const QCPRange all = window.Plot->TimeAxis()->range();
        for (int run = 0; run < runs; ++run) {
            window.Plot->TimeAxis()->setRange(all.lower - (run % 2) * 1e-9, all.upper);
            paneRedraws.push_back(Measure([&] {
                window.Plot->replot(QCustomPlot::rpImmediateRefresh);
                window.RefreshStatistics();
            }));
            valueFloors.push_back(Measure([&] { sink += MinMaxPass(table, 1); }));
            statistics.push_back(Measure([&] { window.RefreshStatistics(); }));
        }
        if (window.Statistics().rows.size() != kTags) std::fprintf(stderr, "no statistics\n");
    }

    std::size_t points = 0;
    for (std::size_t line = 0; line < plot.LineCount(); ++line) {
        points += plot.Curve(line)->Points().size();
    }

    // QCustomPlot's own graphs with every point, in another plot of the same size.
    double everyLoad = 0, everyRise = 0;
    Cost everyDraw;
    {
        malloc_trim(0);
        const double before = HeapInUse();
        QCustomPlot every;
        every.show();
        FitWidth(every, [&] { return every.axisRect(); });
        everyLoad =
            Measure([&] {
                const auto times = table.NumberBlocks(0);
                for (int tag = 1; tag <= kTags; ++tag) {
                    const auto values = table.NumberBlocks(tag);
                    QVector<QCPGraphData> data;
                    data.reserve(kRows);
                    for (std::size_t row = 0; row < values.rows; ++row) {
                        data.push_back(
                            {times.At(row), values.IsNull(row) ? std::nan("") : values.At(row)});
                    }
                    every.addGraph()->data()->set(data, true);
                }
                every.rescaleAxes();
            }).cpu;
        std::vector<Cost> draws;
        for (int run = 0; run < std::min(runs, 3); ++run) {
            every.xAxis->setRange(whole.lower - (run % 2) * 1e-9, whole.upper);
            draws.push_back(Measure([&] { every.replot(QCustomPlot::rpImmediateRefresh); }));
        }
        everyDraw = Median(draws);
        everyRise = HeapInUse() - before;
    }

    const Cost floor = Median(floors), redraw = Median(redraws), decimate = Median(decimations);
    std::printf("trend of %d tags x %d rows at %d pixels, %d runs, medians (sum %g)\n\n", kTags,
                kRows, kPixels, runs, sink);
    std::printf("| pass | wall ms | cpu ms | x cpu | target |\n");
    std::printf("| --- | ---: | ---: | ---: | ---: |\n");
    std::printf("| min/max of 21 columns (floor) | %.1f | %.1f | | |\n", floor.wall * 1e3,
                floor.cpu * 1e3);
    std::printf("| redraw: decimate and draw (TrendPlot) | %.1f | %.1f | %.2f | <= 3 |\n",
                redraw.wall * 1e3, redraw.cpu * 1e3, redraw.cpu / floor.cpu);
    std::printf("| decimation alone | %.1f | %.1f | %.2f | |\n", decimate.wall * 1e3,
                decimate.cpu * 1e3, decimate.cpu / floor.cpu);
    const Cost paneRedraw = Median(paneRedraws), statisticsAlone = Median(statistics),
               valueFloor = Median(valueFloors);
    std::printf(
        "| redraw with the statistics pane open (TrendWindow) | %.1f | %.1f | %.2f | <= 3 |\n",
        paneRedraw.wall * 1e3, paneRedraw.cpu * 1e3, paneRedraw.cpu / floor.cpu);
    std::printf("| min/max of the 20 value columns (floor of the statistics) | %.1f | %.1f | | |\n",
                valueFloor.wall * 1e3, valueFloor.cpu * 1e3);
    std::printf("| statistics of 20 lines, 10 M values | %.1f | %.1f | %.2f | <= 1.5 |\n",
                statisticsAlone.wall * 1e3, statisticsAlone.cpu * 1e3,
                statisticsAlone.cpu / valueFloor.cpu);
    std::printf("| QCustomPlot graphs, every point: draw | %.1f | %.1f | %.2f | |\n",
                everyDraw.wall * 1e3, everyDraw.cpu * 1e3, everyDraw.cpu / floor.cpu);
    std::printf("| QCustomPlot graphs, every point: copy in | | %.1f | %.2f | |\n", everyLoad * 1e3,
                everyLoad / floor.cpu);
    std::printf(
        "\ntable %.1f MB; the trend above it: peak %.2f MB = %.1f %% (target < 5 %%), %zu points "
        "drawn (allocations %.2f MB at most, heap in use %.2f MB at most); QCustomPlot with "
        "every point holds %.1f MB = %.0f %%\n",
        tableBytes / 1e6, peakRise / 1e6, 100 * peakRise / tableBytes, points, newPeak / 1e6,
        steadyRise / 1e6, everyRise / 1e6, 100 * everyRise / tableBytes);
    return 0;
}

#pragma once
// What the benchmarks of whole passes share: wall and processor time of a pass in this
// process or in a child program, medians, station classes kept between runs, the
// high-water mark of the heap, and the archive objects a viewer works on. A program that
// uses RunProgram or CachedStation makes its TemporaryFiles first: a stop ends the child
// program, and removes a station whose writing it cut short.
//
// Each benchmark program is one source file, so the global allocation functions that
// this header replaces are defined once per program.
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "bench/TemporaryFiles.h"
#include "datasource/Command.h"
#include "datasource/Connection.h"
#include "datasource/DataSet.h"
#include "station/Station.h"
#include "station/StationArchive.h"
#include "viewer/ArchiveViews.h"

namespace verlanto::bench {

// Live bytes handed out by operator new while counting is on, and their peak. The
// buffered passes allocate on two threads (the next database is read on its own), so
// the count is kept with atomic additions.
struct HeapCount {
    std::atomic<bool> counting{false};
    std::atomic<std::int64_t> live{0};
    std::atomic<std::int64_t> peak{0};
};
inline HeapCount gHeap;

// Every block carries its counted size in front of it (0 when it was allocated while
// counting was off), so a block freed later never upsets the count, and then its size.
constexpr std::size_t kHeapHeader = 16;

inline void* CountedAllocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeapHeader));
    if (!block) throw std::bad_alloc();
    std::size_t counted = 0;
    if (gHeap.counting.load(std::memory_order_relaxed)) {
        counted = size;
        const auto live = gHeap.live.fetch_add(std::int64_t(size), std::memory_order_relaxed) +
                          std::int64_t(size);
        auto peak = gHeap.peak.load(std::memory_order_relaxed);
        while (live > peak &&
               !gHeap.peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
        }
    }
    *reinterpret_cast<std::size_t*>(block) = counted;
    *reinterpret_cast<std::size_t*>(block + sizeof(std::size_t)) = size;
    return block + kHeapHeader;
}

inline void CountedFree(void* pointer) {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeapHeader;
    const std::size_t counted = *reinterpret_cast<std::size_t*>(block);
    if (counted) gHeap.live.fetch_sub(std::int64_t(counted), std::memory_order_relaxed);
    std::free(block);
}

// SQLite's allocations (its page cache, statements) go through the same count, as one
// heap with the C++ ones. Its own memory statistics are off, as the program sets them
// at start-up (ConfigureSqliteForParallelReads), so they could not tell.
inline void* SqliteAllocate(int size) {
    try {
        return CountedAllocate(std::size_t(std::max(size, 0)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
inline void SqliteFree(void* pointer) { CountedFree(pointer); }
inline int SqliteSize(void* pointer) {
    if (!pointer) return 0;
    auto* block = static_cast<unsigned char*>(pointer) - kHeapHeader;
    return int(*reinterpret_cast<std::size_t*>(block + sizeof(std::size_t)));
}
inline void* SqliteReallocate(void* pointer, int size) {
    void* grown = SqliteAllocate(size);
    if (grown && pointer)
        std::memcpy(grown, pointer, std::size_t(std::min(SqliteSize(pointer), size)));
    if (grown) SqliteFree(pointer);
    return grown;
}
inline int SqliteRoundUp(int size) { return (size + 7) & ~7; }
inline int SqliteInit(void*) { return SQLITE_OK; }
inline void SqliteShutdown(void*) {}

// Before SQLite's first use, as the program's start-up does.
inline const bool kSqliteConfigured = [] {
    static const sqlite3_mem_methods methods = {SqliteAllocate, SqliteFree,    SqliteReallocate,
                                                SqliteSize,     SqliteRoundUp, SqliteInit,
                                                SqliteShutdown, nullptr};
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) == SQLITE_OK &&
           ConfigureSqliteForParallelReads();
}();

// The peak rise of the heap over a piece of work: C++ allocations and SQLite's own.
class HeapPeak {
  public:
    HeapPeak() {
        gHeap.live.store(0);
        gHeap.peak.store(0);
        gHeap.counting.store(true);
    }
    // Bytes; stops counting.
    double Stop() {
        gHeap.counting.store(false);
        return double(gHeap.peak.load());
    }
    // Bytes still held of what was allocated since the start.
    static double Live() { return double(gHeap.live.load()); }
};

struct Cost {
    double wall = 0;  // seconds
    double cpu = 0;   // processor seconds, user and system
};

inline double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

inline Cost Measure(const std::function<void()>& work) {
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    work();
    Cost cost;
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpu = CpuSeconds() - cpu;
    return cost;
}

// Runs a program to its end, standard input from `input` (or /dev/null) and standard
// output into `output` (or /dev/null); false when it could not start or failed.
inline bool RunProgram(const std::vector<std::string>& argv, const std::string& input,
                       const std::string& output, Cost& cost) {
    std::fflush(nullptr);  // else the child's exit writes this process's pending output too
    const auto start = std::chrono::steady_clock::now();
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // It ends with this process, however that ends.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(126);
        if (!std::freopen(input.empty() ? "/dev/null" : input.c_str(), "r", stdin)) _exit(126);
        if (!std::freopen(output.empty() ? "/dev/null" : output.c_str(), "w", stdout)) _exit(126);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    TemporaryFiles::SetRunningChild(child);
    int status = 0;
    rusage usage{};
    pid_t waited;
    do {
        waited = wait4(child, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    TemporaryFiles::SetRunningChild(0);
    if (waited != child) return false;
    cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Wall and processor time each at their own median.
inline Cost Median(std::vector<Cost> costs) {
    if (costs.empty()) return {};
    const auto middle = costs.size() / 2;
    std::vector<double> walls, cpus;
    for (const auto& c : costs) {
        walls.push_back(c.wall);
        cpus.push_back(c.cpu);
    }
    std::nth_element(walls.begin(), walls.begin() + std::ptrdiff_t(middle), walls.end());
    std::nth_element(cpus.begin(), cpus.begin() + std::ptrdiff_t(middle), cpus.end());
    return {walls[middle], cpus[middle]};
}

inline Cost MedianOf(int runs, const std::function<void()>& work) {
    std::vector<Cost> costs;
    for (int i = 0; i < runs; ++i) costs.push_back(Measure(work));
    return Median(costs);
}

// A station root under $TMPDIR/verlanto-bench/<name>, written by `write` the first
// time and reused afterwards. A root whose writing did not finish is written again; one
// whose writing is stopped is removed (and verlanto-bench/ with it, when nothing else is
// kept there).
inline std::filesystem::path CachedStation(
    const std::string& name, const std::function<void(const std::filesystem::path&)>& write) {
    const auto root = std::filesystem::temp_directory_path() / "verlanto-bench" / name;
    const auto done = root / "complete";
    if (!std::filesystem::exists(done)) {
        TemporaryFiles::MarkIfEmpty(root.parent_path());
        TemporaryFiles::Mark(root);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        std::printf("writing the station class %s into %s ...\n", name.c_str(), root.c_str());
        std::fflush(stdout);
        write(root);
        std::ofstream(done) << "written\n";
        TemporaryFiles::Unmark(root);
    }
    return root;
}

inline bool SameFileContents(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::vector<char> bx(1 << 20), by(1 << 20);
    while (true) {
        x.read(bx.data(), std::streamsize(bx.size()));
        y.read(by.data(), std::streamsize(by.size()));
        if (x.gcount() != y.gcount()) return false;
        if (!std::equal(bx.begin(), bx.begin() + x.gcount(), by.begin())) return false;
        if (x.gcount() == 0 || !x || !y) return !x && !y;
    }
}

// The program file of a sibling target of the build tree (bench/ sits next to tools/).
inline std::filesystem::path BuildTreeProgram(const std::string& relative) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / relative;
}

// The archive objects of a viewer, on fresh providers of the embedded station (nothing
// loaded yet).
struct Viewer {
    Viewer() { RegisterEmbeddedStation(); }
    Connection connection;
    Command command{connection};
    DataSet dataSet;
    ArchiveObjects archive{connection, command, dataSet};
};

}  // namespace verlanto::bench

void* operator new(std::size_t size) { return verlanto::bench::CountedAllocate(size); }
void* operator new[](std::size_t size) { return verlanto::bench::CountedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return verlanto::bench::CountedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return verlanto::bench::CountedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* pointer) noexcept { verlanto::bench::CountedFree(pointer); }
void operator delete[](void* pointer) noexcept { verlanto::bench::CountedFree(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { verlanto::bench::CountedFree(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept {
    verlanto::bench::CountedFree(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    verlanto::bench::CountedFree(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    verlanto::bench::CountedFree(pointer);
}

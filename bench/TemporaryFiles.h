#pragma once
// The temporary files and stations of a benchmark program, removed when it ends: at the
// end of main(), and also when SIGINT, SIGTERM or SIGHUP stop it halfway. A benchmark
// writes stations of hundreds of megabytes into $TMPDIR; one stopped by Ctrl+C must not
// leave them behind.
//
// A stop is handled on a thread of its own: the signal handler only wakes it. It ends
// the program started by RunProgram, if one runs, then parks every other thread of the
// process (each waits in a handler of SIGUSR2 until the process ends), so that none
// creates a file or folder again while the marked paths are removed, removes them, and
// ends the process by the same signal, so the caller sees how it ended. A thread that
// fails for the files it lost, or returns from main(), meanwhile waits for it.

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace verlanto::bench {

namespace detail {
struct TemporaryState {
    std::mutex mutex;
    std::vector<std::pair<std::filesystem::path, bool>> paths;  // true: only if empty
    std::atomic<pid_t> child{0};
    std::atomic<int> stopping{0};  // the signal that stops the program
    std::atomic<int> parked{0};    // threads waiting for the stop to end the process
    int wake[2] = {-1, -1};
    std::terminate_handler previousTerminate = nullptr;
};
inline TemporaryState gTemporaryState;
}  // namespace detail

// The mutex of the marks, held with the parking signal blocked: a thread parked while it
// held it would keep the stop from the marks.
class MarksLock {
  public:
    explicit MarksLock(std::mutex& mutex) : mutex_(mutex) {
        sigset_t park;
        sigemptyset(&park);
        sigaddset(&park, SIGUSR2);
        pthread_sigmask(SIG_BLOCK, &park, &previous_);
        mutex_.lock();
    }
    ~MarksLock() { Unlock(); }
    void Unlock() {
        if (!locked_) return;
        locked_ = false;
        mutex_.unlock();
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    MarksLock(const MarksLock&) = delete;
    MarksLock& operator=(const MarksLock&) = delete;

  private:
    std::mutex& mutex_;
    sigset_t previous_{};
    bool locked_ = true;
};

class TemporaryFiles {
  public:
    // One per program, made first thing in main() (after the arguments were read).
    TemporaryFiles() {
        State& state = Shared();
        if (pipe(state.wake) != 0) return;
        for (const int end : state.wake) fcntl(end, F_SETFD, FD_CLOEXEC);
        state.previousTerminate = std::set_terminate(&WaitWhileStopping);
        std::atexit(&WaitIfStopping);
        watcher_ = std::thread(&Watch);
        struct sigaction action {};
        action.sa_handler = &Wake;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &action, &previous_[i]);
    }

    // The end of main(): what is still marked is removed.
    ~TemporaryFiles() {
        State& state = Shared();
        if (!watcher_.joinable()) return;
        const char end = 0;
        while (write(state.wake[1], &end, 1) < 0 && errno == EINTR) {
        }
        watcher_.join();  // or, when a stop came first, the process ends meanwhile
        RemoveMarked(false);
        // A signal from here on ends the process as it would have without this object.
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            sigaction(kSignals[i], &previous_[i], nullptr);
        for (const int end : state.wake) close(end);
    }

    TemporaryFiles(const TemporaryFiles&) = delete;
    TemporaryFiles& operator=(const TemporaryFiles&) = delete;

    // A file or folder removed, with all it holds, when the program ends.
    static void Mark(const std::filesystem::path& path) { Add(path, false); }
    // A folder removed when the program ends only if it is empty by then.
    static void MarkIfEmpty(const std::filesystem::path& path) { Add(path, true); }
    // A new folder <$TMPDIR>/<prefix>XXXXXX, marked as it is made: a stop that comes
    // meanwhile finds it marked, or finds it not yet made. Empty when it cannot be made.
    static std::filesystem::path MakeFolder(const std::string& prefix) {
        State& state = Shared();
        std::string pattern = (std::filesystem::temp_directory_path() / prefix).string();
        pattern += "XXXXXX";
        MarksLock lock(state.mutex);
        if (state.stopping.load() != 0) {
            lock.Unlock();  // the stop removes what is marked, then ends the process
            WaitIfStopping();
        }
        if (mkdtemp(pattern.data()) == nullptr) return {};
        state.paths.emplace_back(pattern, false);
        return pattern;
    }
    // Kept after all.
    static void Unmark(const std::filesystem::path& path) {
        State& state = Shared();
        const MarksLock lock(state.mutex);
        std::erase_if(state.paths, [&](const auto& marked) { return marked.first == path; });
    }

    // The program this one waits for (0: none); a stop ends it first.
    static void SetRunningChild(pid_t child) { Shared().child.store(child); }

  private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

    using State = detail::TemporaryState;
    // A plain global, made before main(): the signal handler reads it too.
    static State& Shared() { return detail::gTemporaryState; }

    static void Add(const std::filesystem::path& path, bool onlyIfEmpty) {
        State& state = Shared();
        const MarksLock lock(state.mutex);
        state.paths.emplace_back(path, onlyIfEmpty);
    }

    static void Wake(int signal) {
        const int saved = errno;
        const char which = static_cast<char>(signal);
        [[maybe_unused]] const auto written = write(Shared().wake[1], &which, 1);
        errno = saved;
    }

    static void Watch() {
        char which = 0;
        while (true) {
            const auto got = read(Shared().wake[0], &which, 1);
            if (got == 1) break;
            if (got < 0 && errno == EINTR) continue;
            return;
        }
        if (which != 0) Stop(which);
    }

    [[noreturn]] static void Stop(int signal) {
        using namespace std::chrono_literals;
        State& state = Shared();
        state.stopping.store(signal);
        if (const pid_t child = state.child.load(); child > 0) {
            kill(child, SIGTERM);
            for (int waited = 0; state.child.load() != 0 && waited < 500; ++waited)
                std::this_thread::sleep_for(10ms);
        }
        ParkOtherThreads();
        RemoveMarked(true);
        std::signal(signal, SIG_DFL);
        raise(signal);
        _exit(128 + signal);
    }

    static void Park(int) {
        Shared().parked.fetch_add(1);
        while (true) pause();
    }

    // Every thread of the process but this one waits in Park until the process ends.
    // Threads started meanwhile are found by the next look; one that does not park
    // within a second (the signal blocked for good) is not waited for.
    static void ParkOtherThreads() {
        using namespace std::chrono_literals;
        State& state = Shared();
        struct sigaction action {};
        action.sa_handler = &Park;
        sigfillset(&action.sa_mask);
        sigaction(SIGUSR2, &action, nullptr);
        const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
        std::vector<pid_t> sent;
        for (int look = 0; look < 20; ++look) {
            bool fresh = false;
            std::error_code error;
            for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
                 !error && task != end; task.increment(error)) {
                const pid_t thread = static_cast<pid_t>(std::atol(task->path().filename().c_str()));
                if (thread <= 0 || thread == self ||
                    std::find(sent.begin(), sent.end(), thread) != sent.end()) {
                    continue;
                }
                if (syscall(SYS_tgkill, getpid(), thread, SIGUSR2) == 0) {
                    sent.push_back(thread);
                    fresh = true;
                }
            }
            if (!fresh) return;
            for (int waited = 0; state.parked.load() < int(sent.size()) && waited < 1000; ++waited)
                std::this_thread::sleep_for(1ms);
        }
    }

    // Later marks first: a folder's contents before the folder.
    static void RemoveMarked(bool stopping) {
        State& state = Shared();
        std::vector<std::pair<std::filesystem::path, bool>> paths;
        {
            const MarksLock lock(state.mutex);
            paths.swap(state.paths);
        }
        for (auto marked = paths.rbegin(); marked != paths.rend(); ++marked) {
            Remove(marked->first, marked->second, stopping);
        }
    }

    static void Remove(const std::filesystem::path& path, bool onlyIfEmpty, bool stopping) {
        using namespace std::chrono_literals;
        std::error_code error;
        if (onlyIfEmpty) {
            std::filesystem::remove(path, error);  // a folder that holds something stays
            return;
        }
        std::filesystem::path target = path;
        if (stopping) {
            std::filesystem::path aside = path;
            aside += ".removing";
            std::filesystem::rename(path, aside, error);
            if (!error) target = aside;
        }
        for (int attempt = 0; attempt < 20; ++attempt) {
            error.clear();
            std::filesystem::remove_all(target, error);
            if (!error) break;
            std::this_thread::sleep_for(20ms);
        }
        // Whatever was made again under the old name meanwhile.
        if (target != path) std::filesystem::remove_all(path, error);
    }

    // A thread that gives up, or the end of the program, while a stop removes the files:
    // the stop ends the process.
    [[noreturn]] static void WaitWhileStopping() {
        if (Shared().stopping.load() != 0) {
            while (true) pause();
        }
        if (Shared().previousTerminate != nullptr) Shared().previousTerminate();
        std::abort();
    }
    static void WaitIfStopping() {
        if (Shared().stopping.load() != 0) {
            while (true) pause();
        }
    }

    std::thread watcher_;
    std::array<struct sigaction, 3> previous_{};
};

}  // namespace verlanto::bench

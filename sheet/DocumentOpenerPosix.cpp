#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "sheet/DocumentOpener.h"

extern char** environ;

namespace verlanto {

namespace {

// Spawn attributes and their release, also when a step fails.
class SpawnAttributes {
  public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
    ~SpawnAttributes() {
        if (ok_) posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The program gets a session of its own, no blocked signals and the default action
    // for every signal, as a program started from the desktop has: closing the terminal
    // Verlanto was started from does not end it.
    bool Detach() {
        if (!ok_) return false;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        return posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
               posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                          POSIX_SPAWN_SETSIGDEF) == 0;
    }
    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
    bool ok_ = false;
};

// The home folder: $HOME, else the root, without a trailing slash.
std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    std::string path = home && *home ? home : "/";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::shared_ptr<DocumentOpener> DefaultDocumentOpener() {
    return std::make_shared<DesktopOpener>();
}

DesktopOpener::DesktopOpener(std::string program, std::vector<std::string> arguments)
    : program_(std::move(program)), arguments_(std::move(arguments)) {}

void DesktopOpener::Open(const std::string& path) {
    std::vector<std::string> words;
    words.reserve(arguments_.size() + 2);
    words.push_back(program_);
    words.insert(words.end(), arguments_.begin(), arguments_.end());
    words.push_back(path);
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    SpawnAttributes attributes;
    pid_t child = 0;
    // glibc's posix_spawnp reports a program that could not be executed (not found, not
    // executable) as its result, before it returns.
    if (!attributes.Detach() || posix_spawnp(&child, program_.c_str(), nullptr, attributes.get(),
                                             argv.data(), environ) != 0) {
        throw std::runtime_error("\"" + path + "\" was saved, but " + program_ +
                                 " could not be started to open it.");
    }
    // Nothing waits for the program; a thread of its own collects it when it ends, so that
    // it leaves no zombie behind.
    std::thread([child] {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::string DocumentsFolder() {
    // XDG_DOCUMENTS_DIR of user-dirs.dirs, as xdg-user-dir reads it: a line
    // XDG_DOCUMENTS_DIR="$HOME/Documents", the last one counting, its value quoted or not,
    // "$HOME" at its start standing for the home folder.
    const std::string home = HomeFolder();
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config =
        configHome && *configHome ? std::string(configHome) : home + "/.config";
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string folder;
    bool found = false;
    for (std::string line; std::getline(dirs, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view text(line);
        const std::size_t equals = text.rfind("_DIR=");
        if (!text.starts_with("XDG_") || equals == std::string_view::npos || equals < 4 ||
            text.substr(4, equals - 4) != "DOCUMENTS") {
            continue;
        }
        std::string_view value = text.substr(equals + 5);
        if (value.size() > 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        folder =
            value.starts_with("$HOME") ? home + std::string(value.substr(5)) : std::string(value);
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        found = true;
    }
    return found && !folder.empty() ? folder : home + "/Documents";
}

}  // namespace verlanto

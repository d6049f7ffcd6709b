#pragma once
// Memory figures of this process from /proc/self/status.

#include <fstream>
#include <string>

namespace verlanto::bench {

// A line such as "VmRSS:   123 kB" of /proc/self/status, in bytes; 0 when missing.
inline double StatusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) * 1024.0;
    }
    return 0.0;
}

// Lets VmHWM start again from the resident set of now; false where the kernel refuses.
inline bool ResetPeakResidentSet() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

}  // namespace verlanto::bench

#include "ProcessUsage.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qrk::bench {

namespace {

// Fields of /proc/PID/stat after the command name (which may hold spaces and
// ends with the last ')'): utime and stime are the 12th and 13th.
constexpr int FIELDS_BEFORE_UTIME = 11;

std::string procPath(pid_t pid, const char* file) {
    return "/proc/" + std::to_string(pid) + "/" + file;
}

}  // namespace

std::optional<std::chrono::microseconds> processorTimeOf(pid_t pid) {
    std::ifstream file(procPath(pid, "stat"));
    std::string stat;
    if (!std::getline(file, stat)) {
        return std::nullopt;
    }
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string skipped;
    for (int i = 0; i < FIELDS_BEFORE_UTIME; ++i) {
        fields >> skipped;
    }
    long long userTicks = 0;
    long long systemTicks = 0;
    if (!(fields >> userTicks >> systemTicks)) {
        return std::nullopt;
    }
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(
        static_cast<double>(userTicks + systemTicks) / ticksPerSecond));
}

std::optional<long> peakResidentKib(pid_t pid) {
    std::ifstream file(procPath(pid, "status"));
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return std::nullopt;
}

}  // namespace qrk::bench

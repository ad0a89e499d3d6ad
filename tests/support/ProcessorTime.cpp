// SPDX-License-Identifier: Apache-2.0
#include "ProcessorTime.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qrk::test {

namespace {

// Fields of /proc/PID/stat after the command name (which may hold spaces and
// ends with the last ')'): utime and stime are the 12th and 13th.
constexpr int FIELDS_BEFORE_UTIME = 11;

}  // namespace

std::optional<std::chrono::microseconds> processorTimeOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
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
    const long long ticksPerSecond = sysconf(_SC_CLK_TCK);
    return std::chrono::microseconds((userTicks + systemTicks) *
                                     std::chrono::microseconds(std::chrono::seconds(1)).count() /
                                     ticksPerSecond);
}

}  // namespace qrk::test

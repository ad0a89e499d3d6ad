#include "ProcessUsage.h"

#include <fstream>
#include <string>

namespace qrk::bench {

std::optional<long> peakResidentKib(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return std::nullopt;
}

}  // namespace qrk::bench

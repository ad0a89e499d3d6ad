#include "ProcessUsage.h"

#include <dirent.h>

#include <fstream>
#include <string>

namespace qrk::bench {

namespace {

constexpr char VOLUNTARY_SWITCHES[] = "voluntary_ctxt_switches:";
constexpr char INVOLUNTARY_SWITCHES[] = "nonvoluntary_ctxt_switches:";

bool startsWith(const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
}

long valueAfterColon(const std::string& line) {
    return std::stol(line.substr(line.find(':') + 1));
}

}  // namespace

std::optional<long> peakResidentKib(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (startsWith(line, "VmHWM:")) {
            return valueAfterColon(line);
        }
    }
    return std::nullopt;
}

std::optional<long> contextSwitchesOf(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) {
        return std::nullopt;
    }
    long switches = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream file(tasks + "/" + entry->d_name + "/status");
        std::string line;
        while (std::getline(file, line)) {
            if (startsWith(line, VOLUNTARY_SWITCHES) || startsWith(line, INVOLUNTARY_SWITCHES)) {
                switches += valueAfterColon(line);
            }
        }
    }
    closedir(folder);
    return switches;
}

}  // namespace qrk::bench

// SPDX-License-Identifier: Apache-2.0
#include "ProcessUsage.h"

#include <dirent.h>

#include <fstream>
#include <string>

namespace qrk::bench {

namespace {

// Reads the kernel's text files under /proc afresh on each call and keeps no state between calls.
// The memory functions pick one labelled line out of the process's status file, while the thread
// figures are summed over its task folder, one entry per thread. A thread whose files are gone by
// the time they are opened adds nothing to the sum.
constexpr char PEAK_RESIDENT[] = "VmHWM:";
constexpr char RESIDENT[] = "VmRSS:";
constexpr char VOLUNTARY_SWITCHES[] = "voluntary_ctxt_switches:";
constexpr char INVOLUNTARY_SWITCHES[] = "nonvoluntary_ctxt_switches:";

bool startsWith(const std::string& line, const char* prefix) {
    // Tests position 0 only, so the "voluntary" label does not match inside a "nonvoluntary" line.
    return line.rfind(prefix, 0) == 0;
}

long valueAfterColon(const std::string& line) {
    // stol skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120.
    return std::stol(line.substr(line.find(':') + 1));
}

void addTask(const std::string& taskFolder, ThreadsUsage& usage) {
    std::ifstream schedstat(taskFolder + "/schedstat");
    long long runNs = 0;
    if (schedstat >> runNs) {
        usage.runTime += std::chrono::nanoseconds(runNs);
    }
    std::ifstream status(taskFolder + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (startsWith(line, VOLUNTARY_SWITCHES) || startsWith(line, INVOLUNTARY_SWITCHES)) {
            usage.contextSwitches += valueAfterColon(line);
        }
    }
}

// The value in KiB of the line "FIELD: N kB" of /proc/PID/status.
std::optional<long> statusKib(pid_t pid, const char* field) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (startsWith(line, field)) {
            return valueAfterColon(line);
        }
    }
    // Reached when the file cannot be opened and also when it has no such line.
    return std::nullopt;
}

}  // namespace

std::optional<long> peakResidentKib(pid_t pid) {
    return statusKib(pid, PEAK_RESIDENT);
}

std::optional<long> residentKib(pid_t pid) {
    return statusKib(pid, RESIDENT);
}

std::optional<ThreadsUsage> threadsUsageOf(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) {
        return std::nullopt;
    }
    ThreadsUsage usage;
    while (const dirent* entry = readdir(folder)) {
        // Skips "." and ".."; the other entries are thread ids.
        if (entry->d_name[0] != '.') {
            addTask(tasks + "/" + entry->d_name, usage);
        }
    }
    closedir(folder);
    return usage;
}

}  // namespace qrk::bench

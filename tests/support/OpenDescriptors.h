// SPDX-License-Identifier: Apache-2.0
#pragma once

// How many of this process's descriptors are open on a file: tests and
// figures check with it that a dead port has been let go.

#include <dirent.h>
#include <unistd.h>

#include <string>

namespace qrk::test {

// Descriptors of this process open on `path`; -1 when /proc/self/fd cannot
// be listed. A device node removed while open reads back as "PATH (deleted)".
inline int descriptorsOn(const std::string& path) {
    DIR* descriptors = opendir("/proc/self/fd");
    if (descriptors == nullptr) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(descriptors)) {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[256];
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            continue;
        }
        const std::string opened(target, static_cast<std::size_t>(length));
        if (opened == path || opened.rfind(path + " ", 0) == 0) {
            ++count;
        }
    }
    closedir(descriptors);
    return count;
}

}  // namespace qrk::test

// SPDX-License-Identifier: Apache-2.0
#include "DeviceLink.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qrk::sim {

// Creates a symlink and removes it again when the owning object dies. create() uses lstat(), which
// looks at the link itself, so a dangling link is also found and replaced. The returned object
// remembers path and target; its destructor compares them with what is on disk before unlinking.
SimResult<DeviceLink> DeviceLink::create(const std::string& path, const std::string& target) {
    struct stat existing {};
    if (lstat(path.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            return failed(SimFailure::BadFile,
                          path + ": exists and is not a symlink; not replaced");
        }
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            return failed(SimFailure::BadFile,
                          path + ": cannot replace the symlink: " + std::strerror(errno));
        }
    }
    if (symlink(target.c_str(), path.c_str()) != 0) {
        return failed(SimFailure::BadFile,
                      path + ": cannot create the symlink: " + std::strerror(errno));
    }
    return DeviceLink(path, target);
}

DeviceLink::DeviceLink(std::string path, std::string target)
    : path_(std::move(path)), target_(std::move(target)) {}

DeviceLink::DeviceLink(DeviceLink&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)) {
    // A moved-from string has no guaranteed content; cleared, it tells the destructor that the
    // link now belongs to another object.
    other.path_.clear();
}

DeviceLink::~DeviceLink() {
    if (path_.empty()) {
        return;
    }
    char pointsTo[PATH_MAX];
    ssize_t length = readlink(path_.c_str(), pointsTo, sizeof pointsTo);
    // readlink() adds no terminating null, so the length it returns bounds the string.
    if (length >= 0 && target_ == std::string(pointsTo, static_cast<std::size_t>(length))) {
        unlink(path_.c_str());
    }
}

}  // namespace qrk::sim

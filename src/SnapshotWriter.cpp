// SPDX-License-Identifier: Apache-2.0
#include "SnapshotWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "ProcessState.h"

int currentFile = 1;

namespace {

// The waiting request has been reported; cleared when a request ends.
bool noScanReported = false;

constexpr char FILE_NAME_FORMAT[] = "data-%03d.txt";
// "data-" and ".txt" around the digits of any int, and the terminator.
constexpr std::size_t FILE_NAME_CHARS = 32;
constexpr mode_t NEW_FILE_MODE = 0666;  // narrowed by the umask
constexpr float DEGREES_PER_HALF_TURN = 180;
constexpr double PI = 3.141592653589793;

std::string nextFileName() {
    char name[FILE_NAME_CHARS];
    std::snprintf(name, sizeof name, FILE_NAME_FORMAT, currentFile);
    ++currentFile;
    return name;
}

// Creates `name`, which must not exist yet; -1 with errno set otherwise.
int createExclusively(const std::string& name) {
    int fd;
    do {
        fd =
            open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NEW_FILE_MODE);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::FILE* beginSnapshot(std::string& fileName) {
    int fd;
    do {
        fileName = nextFileName();
        fd = createExclusively(fileName);
    } while (fd < 0 && errno == EEXIST);

    std::FILE* file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        std::fprintf(stderr, "Error opening %s for writing\n", fileName.c_str());
        saveTextFile = false;
        noScanReported = false;
    }
    return file;
}

void holdSnapshotRequest(const char* captureFailure) {
    if (!noScanReported) {
        std::fprintf(stderr, "No scan to save, the snapshot waits for the next one: %s\n",
                     captureFailure);
        noScanReported = true;
    }
}

void writeSnapshotReading(std::FILE* file, float angleRad, long rangeMm) {
    if (std::ferror(file)) {
        return;
    }
    const float degreesTimesPi = DEGREES_PER_HALF_TURN * angleRad;  // single precision
    const double angleDeg = degreesTimesPi / PI;
    const double xMm = rangeMm * std::cos(static_cast<double>(angleRad));
    const double yMm = rangeMm * std::sin(static_cast<double>(angleRad));
    // %g is what an output stream prints for a double by default.
    std::fprintf(file, "%g %ld %g %g\n", angleDeg, rangeMm, xMm, yMm);
    std::fflush(file);
}

void endSnapshot(std::FILE* file, const std::string& fileName) {
    const bool writeFailed = std::ferror(file) != 0;
    const bool closeFailed = std::fclose(file) != 0;
    if (writeFailed || closeFailed) {
        std::fprintf(stderr, "Error writing %s\n", fileName.c_str());
    }
    saveTextFile = false;
    noScanReported = false;
}

// SPDX-License-Identifier: Apache-2.0
#include "SnapshotFiles.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FixtureConstants.h"

namespace e2e {

namespace {

// Works on the viewer's snapshots from outside: takeSnapshot sends the key and waits for frames,
// readFile and snapshotFiles look at what reached the folder, and the rest prepares a replay file
// or a small disk. Failures come back as a value (false, nothing, an error text), so that each
// test decides whether to fail or skip. For a full disk, a TmpfsMount comes first and fillLeaving
// then uses up its space.
constexpr qrk::scip::SensorParameters FULL_SCAN_MODEL = qrk::test::A240_MODEL;
constexpr long BELOW_BOUNDS_MM = 10;
// Ranges 300 mm to 5299 mm, a different one at each neighbouring step.
constexpr long SHORTEST_RANGE_MM = 300;
constexpr long RANGE_STEP_MM = 37;
constexpr long RANGE_SPAN_MM = 5000;
constexpr int STEPS_PER_INVALID_READING = 50;
constexpr std::size_t FILL_CHUNK_BYTES = 4096;
// Frames to wait after the space key: one whose update may still have been on
// its way when the key was sent, the frame that was running when the key
// arrived, then the one that writes the file.
constexpr int FRAMES_FOR_A_SNAPSHOT = 3;

}  // namespace

bool takeSnapshot(ViewerSession& session, int presses) {
    return session.pressKeys(
               std::vector<std::string>(static_cast<std::size_t>(presses), "space")) &&
           session.x().waitForFrames(FRAMES_FOR_A_SNAPSHOT, FRAME_TIMEOUT);
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    return static_cast<bool>(out.flush());
}

std::vector<std::string> snapshotFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    // The error code keeps a folder that is gone from throwing: the loop then has nothing to visit
    // and the result is empty, as for an empty folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::string name = entry.path().filename();
        if (name.rfind("data-", 0) == 0) {
            names.push_back(name);
        }
    }
    // Directory order is unspecified, so tests can compare lists only after sorting. The order is
    // that of text: data-1000.txt comes before data-101.txt.
    std::sort(names.begin(), names.end());
    return names;
}

std::string writeFullScanFixture(const std::string& folder) {
    std::ostringstream lines;
    lines << "# every step, ranges varying; every 50th below the bounds\n";
    for (int step = FULL_SCAN_MODEL.firstStep; step <= FULL_SCAN_MODEL.lastStep; ++step) {
        // Step 50 gives 10 mm; step 51 gives 300 + 1887 = 2187 mm; step 136 gives 300 + 5032 %
        // 5000 = 332 mm.
        long rangeMm = step % STEPS_PER_INVALID_READING == 0
                           ? BELOW_BOUNDS_MM
                           : SHORTEST_RANGE_MM + (step * RANGE_STEP_MM) % RANGE_SPAN_MM;
        lines << (step - FULL_SCAN_MODEL.frontStep) * qrk::test::degreesPerStep(FULL_SCAN_MODEL)
              << ' ' << rangeMm << '\n';
    }
    const std::string path = folder + "/full-scan.txt";
    writeFile(path, lines.str());
    return path;
}

TmpfsMount::TmpfsMount(const std::string& mountPoint, const std::string& sizeOption, Access access)
    : mountPoint_(mountPoint) {
    // An error here needs no report of its own: without the directory the mount below fails and
    // sets error_.
    std::error_code ignored;
    std::filesystem::create_directories(mountPoint_, ignored);
    const unsigned long flags = access == ReadOnly ? MS_RDONLY : 0;
    if (mount("tmpfs", mountPoint_.c_str(), "tmpfs", flags, sizeOption.c_str()) != 0) {
        error_ = "mount tmpfs on " + mountPoint_ + ": " + std::strerror(errno);
    }
}

TmpfsMount::~TmpfsMount() {
    // Without this check a failed mount would lead to unmounting something this object never
    // mounted.
    if (mounted()) {
        // MNT_DETACH takes the mount out of the tree even while a process still has a file or its
        // working directory there.
        umount2(mountPoint_.c_str(), MNT_DETACH);
    }
}

long fillLeaving(const std::string& folder, long freeBytes) {
    const std::string path = folder + "/filler";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string chunk(FILL_CHUNK_BYTES, 'f');
    off_t size = 0;
    for (;;) {
        ssize_t written = write(fd, chunk.data(), chunk.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        // A write may take less than a whole chunk when space runs out, so the bytes really
        // written are counted.
        size += written;
    }
    // Cutting the filler's tail frees the space: 57344 bytes written and 4096 wanted leave a file
    // of 53248. The lower limit of 0 avoids a negative length when less was written than is to be
    // freed.
    const int truncated = ftruncate(fd, std::max<off_t>(0, size - freeBytes));
    close(fd);
    if (truncated != 0) {
        return 0;
    }
    struct statvfs space {};
    statvfs(folder.c_str(), &space);
    return static_cast<long>(space.f_bavail * space.f_bsize);
}

}  // namespace e2e

// SPDX-License-Identifier: Apache-2.0
#include "FileLines.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Deadline.h"

namespace qrk::test {

// Splits text into lines and waits on a growing file until its lines meet a condition. Both public
// waits pass waitForFile a predicate that rereads the whole file through readLines and splitLines.
// Inotify only tells when to look again, so the answer rests on the file's contents and never on
// the events.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return splitLines(text.str());
}

namespace {

// Waits up to `timeout` until `ready` holds, looking again at every change
// of the file at `path`.
template <typename Ready>
bool waitForFile(const std::string& path, Ready ready, std::chrono::milliseconds timeout) {
    // Non-blocking, so that the draining read below ends once the queue is empty instead of
    // hanging past the deadline.
    int watchFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watchFd < 0) {
        return ready();
    }
    // Watched before the first look, so a change in between is not missed.
    inotify_add_watch(watchFd, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
    const Deadline deadline = Deadline::after(timeout);
    bool found = ready();
    while (!found && !deadline.passed()) {
        pollfd watch{watchFd, POLLIN, 0};
        if (poll(&watch, 1, static_cast<int>(deadline.remaining().count())) > 0) {
            char events[4096];
            // One look serves all queued events. Draining comes before that look: a write landing
            // in between queues a new event, which wakes the next poll at once.
            while (read(watchFd, events, sizeof events) > 0) {
            }
        }
        // Runs after a poll that timed out as well, so the deadline brings one last look.
        found = ready();
    }
    close(watchFd);
    return found;
}

}  // namespace

bool waitForLine(const std::string& path, const std::string& line,
                 std::chrono::milliseconds timeout) {
    return waitForFile(
        path,
        [&] {
            std::vector<std::string> lines = readLines(path);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        timeout);
}

bool waitForLineCount(const std::string& path, std::size_t count,
                      std::chrono::milliseconds timeout) {
    // Text "a\nb" already counts as two lines, even though the second may still be growing.
    return waitForFile(
        path, [&] { return readLines(path).size() >= count; }, timeout);
}

}  // namespace qrk::test

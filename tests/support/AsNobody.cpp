// SPDX-License-Identifier: Apache-2.0
#include "AsNobody.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace qrk::test {

namespace {

using Clock = std::chrono::steady_clock;

// Far beyond what opening a file or connecting (2 s at most) takes.
constexpr std::chrono::seconds CHILD_TIMEOUT(5);
// The child's exit statuses for its two ways to fail; 0 means that `work` ran and its whole text
// went into the pipe.
constexpr int NOT_DROPPED_STATUS = 2;
constexpr int NOT_WRITTEN_STATUS = 3;

// Does nothing and succeeds for a caller that is not root. For root the user must change last:
// after setuid() the process may no longer change its groups.
bool dropToNobody() {
    return getuid() != 0 ||
           (setgroups(0, nullptr) == 0 && setgid(NOBODY_GID) == 0 && setuid(NOBODY_UID) == 0);
}

// Everything the child writes to `fd` until it closes it; nothing when time
// runs out first.
std::optional<std::string> readAll(int fd) {
    std::string text;
    const Clock::time_point deadline = Clock::now() + CHILD_TIMEOUT;
    for (;;) {
        // Rounded up so that a last fraction of a millisecond, say 0.4, gives poll() 1 and not 0,
        // which would count as time run out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd readable{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char buffer[512];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        // A count of 0 means that no write end is open any more, which happens here when the child
        // ends.
        if (count <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

std::string resultAsNobody(const std::function<std::string()>& work) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return "child failed: no pipe";
    }
    const pid_t child = fork();
    if (child < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return "child failed: no fork";
    }
    if (child == 0) {
        close(pipeFds[0]);
        if (!dropToNobody()) {
            _exit(NOT_DROPPED_STATUS);
        }
        const std::string text = work();
        const ssize_t written = write(pipeFds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : NOT_WRITTEN_STATUS);
    }
    // The parent must give up its own copy of the write end, or readAll() would never see the end
    // of the pipe.
    close(pipeFds[1]);
    const std::optional<std::string> text = readAll(pipeFds[0]);
    close(pipeFds[0]);
    // Killing comes before waitpid(), which has no timeout and would otherwise wait for as long as
    // `work` hangs.
    if (!text) {
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!text) {
        return "child failed: no answer within the time";
    }
    // A child that could not drop its privileges wrote nothing, so only the status tells it from a
    // `work` that returned an empty string.
    if (WIFEXITED(status) && WEXITSTATUS(status) == NOT_DROPPED_STATUS) {
        return "child failed: could not become nobody";
    }
    return *text;
}

}  // namespace qrk::test

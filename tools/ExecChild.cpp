// SPDX-License-Identifier: Apache-2.0
#include "ExecChild.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Starts a program and tracks its end. spawn() yields an object holding the process id;
// exitStatus() polls and killAndWait() blocks, both storing the result in `status_`. A child can
// be reaped only once, so later calls answer from that stored status.
extern char** environ;

namespace qrk::sim {

namespace {

constexpr int SIGNAL_STATUS_BASE = 128;

int statusOf(int waitStatus) {
    if (WIFSIGNALED(waitStatus)) {
        // A child killed by SIGKILL (9) gives 137; one that exits with 3 gives 3.
        return SIGNAL_STATUS_BASE + WTERMSIG(waitStatus);
    }
    return WEXITSTATUS(waitStatus);
}

}  // namespace

// `command` must hold at least one word, since its first names the program.
SimResult<ExecChild> ExecChild::spawn(const std::vector<std::string>& command,
                                      const std::string& devicePath) {
    std::vector<char*> argv;
    for (const std::string& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    // Set in this process's own environment, which `environ` then passes on, so it must come
    // before the spawn.
    setenv("URG_DEVICE", devicePath.c_str(), 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals would otherwise be inherited, and SIGTERM might not end the
    // child.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int result = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        // posix_spawnp() returns the error number instead of setting errno.
        return failed(SimFailure::NotStarted,
                      "--exec " + command[0] + ": " + std::strerror(result));
    }
    return ExecChild(pid);
}

std::optional<int> ExecChild::exitStatus() {
    if (status_) {
        return status_;
    }
    int waitStatus = 0;
    // With WNOHANG the result is 0 while the child runs.
    pid_t ended = waitpid(pid_, &waitStatus, WNOHANG);
    if (ended == pid_) {
        status_ = statusOf(waitStatus);
    }
    return status_;
}

void ExecChild::requestStop() {
    // Checking first avoids signalling a process id that has already been reaped and may be
    // reused.
    if (!exitStatus()) {
        kill(pid_, SIGTERM);
    }
}

int ExecChild::killAndWait() {
    if (status_) {
        return *status_;
    }
    kill(pid_, SIGKILL);
    int waitStatus = 0;
    // A signal handled here can interrupt the wait, which then has to be resumed.
    while (waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    status_ = statusOf(waitStatus);
    return *status_;
}

}  // namespace qrk::sim

// SPDX-License-Identifier: Apache-2.0
#include "StopSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace qrk::sim {

StopSignals::StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
        sigaddset(&signals, signal);
    }
    // Without the block, SIGINT, SIGTERM or SIGHUP would take its default action and end the
    // process instead of waiting for take().
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    fd_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
    // Only the descriptor goes; the signals stay blocked.
    if (fd_ >= 0) {
        close(fd_);
    }
}

int StopSignals::take() {
    signalfd_siginfo info{};
    ssize_t got = 0;
    do {
        got = read(fd_, &info, sizeof info);
    } while (got < 0 && errno == EINTR);
    // With nothing pending the read fails with EAGAIN, giving 0, as does a descriptor of -1.
    return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace qrk::sim

// SPDX-License-Identifier: Apache-2.0
#include "StopSignals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qrk::programs {

namespace {

// Collects signals through a descriptor: the constructor blocks a set of signals and opens a
// signalfd on the same set, and take() empties it. stopRequested() empties it too but keeps only
// the stop flag, so another signal that it reads is gone for a later take().
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

StopSignals::StopSignals(std::initializer_list<int> alsoTaken, std::initializer_list<int> ignored) {
    sigset_t taken;
    sigemptyset(&taken);
    for (int signal : STOP_SIGNALS) {
        sigaddset(&taken, signal);
    }
    for (int signal : alsoTaken) {
        sigaddset(&taken, signal);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signal : ignored) {
        sigaction(signal, &ignore, nullptr);
    }
    // Blocking comes before signalfd, so a signal that arrives in between stays pending and is
    // read later instead of taking its default action. The call returns its error number and does
    // not set errno.
    const int blocked = pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    if (blocked != 0) {
        error_ = std::strerror(blocked);
        return;
    }
    fd_ = signalfd(-1, &taken, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
    }
}

StopSignals::~StopSignals() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::vector<int> StopSignals::take() {
    std::vector<int> signals;
    if (fd_ < 0) {
        return signals;
    }
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t got = read(fd_, &info, sizeof info);
        if (got == static_cast<ssize_t>(sizeof info)) {
            signals.push_back(static_cast<int>(info.ssi_signo));
            // Once set, the flag stays set, so a stop signal read by take() still counts in a
            // later stopRequested(). Equal signals that come before a read may arrive as one, as
            // standard signals do not queue.
            stopSeen_ = stopSeen_ || isStopSignal(signals.back());
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return signals;  // none waiting (EAGAIN)
        }
    }
}

bool StopSignals::stopRequested() {
    take();
    return stopSeen_;
}

bool isStopSignal(int signal) {
    for (int stop : STOP_SIGNALS) {
        if (signal == stop) {
            return true;
        }
    }
    return false;
}

std::string signalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGUSR1:
            return "SIGUSR1";
        case SIGCHLD:
            return "SIGCHLD";
        default:
            return "signal " + std::to_string(signal);
    }
}

}  // namespace qrk::programs

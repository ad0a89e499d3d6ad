// SPDX-License-Identifier: Apache-2.0
#include "StopRequest.h"

namespace qrk::info {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void noteStop(int) {
    stopRequested = 1;
}

}  // namespace

StopRequest::StopRequest() {
    stopRequested = 0;
    struct sigaction action = {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    // Calls waiting in the library retry on EINTR; the watch looks up
    // between its short waits.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < sizeof SIGNALS / sizeof SIGNALS[0]; ++i) {
        sigaction(SIGNALS[i], nullptr, &before_[i]);
        // A signal ignored from the start (nohup, a shell's background job)
        // stays ignored, as for any program.
        if (before_[i].sa_handler != SIG_IGN) {
            sigaction(SIGNALS[i], &action, nullptr);
        }
    }
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &pipeBefore_);
}

StopRequest::~StopRequest() {
    for (std::size_t i = 0; i < sizeof SIGNALS / sizeof SIGNALS[0]; ++i) {
        sigaction(SIGNALS[i], &before_[i], nullptr);
    }
    sigaction(SIGPIPE, &pipeBefore_, nullptr);
}

bool StopRequest::requested() const {
    return stopRequested != 0;
}

}  // namespace qrk::info

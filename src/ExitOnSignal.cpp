// SPDX-License-Identifier: Apache-2.0
#include "ExitOnSignal.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "StopSignals.h"

namespace {

// What a shell reports for a process ended by signal N.
constexpr int SIGNAL_STATUS_BASE = 128;

qrk::programs::StopSignals* stopSignals = nullptr;
// 0 while no stop signal has been taken.
int receivedSignal = 0;

void takeStopSignal() {
    for (int signalNumber : stopSignals->take()) {
        if (receivedSignal == 0 && qrk::programs::isStopSignal(signalNumber)) {
            receivedSignal = signalNumber;
        }
    }
}

// Runs in the exit sequence after urg's destructor.
void endByRecordedSignal() {
    takeStopSignal();  // one that came while the process was on its way out
    const int signalNumber = receivedSignal;
    if (signalNumber == 0) {
        return;
    }
    // Raising ends the process before the exit sequence would flush stdio.
    std::fflush(nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t signalOnly;
    sigemptyset(&signalOnly);
    sigaddset(&signalOnly, signalNumber);
    sigprocmask(SIG_UNBLOCK, &signalOnly, nullptr);
    raise(signalNumber);
    // Not reached: the default action of all three ends the process. Should it
    // ever return, exit() goes on with the status the frame passed.
}

}  // namespace

bool handleStopSignals() {
    // Never destroyed: the exit sequence reads it last of all.
    stopSignals = new qrk::programs::StopSignals();
    std::atexit(endByRecordedSignal);
    return true;
}

void endIfStopSignalReceived() {
    takeStopSignal();
    if (receivedSignal != 0) {
        std::exit(SIGNAL_STATUS_BASE + receivedSignal);
    }
}

// SPDX-License-Identifier: Apache-2.0
#include "ExitOnSignal.h"

#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
// What a shell reports for a process ended by signal N.
constexpr int SIGNAL_STATUS_BASE = 128;

// 0 while no stop signal has arrived; written only by the handler.
volatile std::sig_atomic_t receivedSignal = 0;

void recordSignal(int signalNumber) {
    receivedSignal = signalNumber;
}

// Runs in the exit sequence after urg's destructor.
void endByRecordedSignal() {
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
    std::atexit(endByRecordedSignal);
    for (int signalNumber : STOP_SIGNALS) {
        struct sigaction previous {};
        sigaction(signalNumber, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction record {};
        record.sa_handler = recordSignal;
        sigemptyset(&record.sa_mask);
        // The serial port's waits retry on EINTR by themselves; restarting
        // spares every other blocking call the same care.
        record.sa_flags = SA_RESTART;
        sigaction(signalNumber, &record, nullptr);
    }
    return true;
}

void endIfStopSignalReceived() {
    const int signalNumber = receivedSignal;
    if (signalNumber != 0) {
        std::exit(SIGNAL_STATUS_BASE + signalNumber);
    }
}

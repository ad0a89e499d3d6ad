// SPDX-License-Identifier: Apache-2.0
#include "SimProcess.h"

#include <algorithm>

namespace qrk::test {

namespace {

// Runs programs through ChildProcess, which does the spawning, waiting and reading. runProcess()
// takes a program to its end in one call, while SimProcess::start() leaves the simulator running
// and takes its first output line as the device path. A failed start leaves its reason in this
// variable, which all starts share; a successful one does not clear it.
std::string startError;

SpawnOptions spawnOptions(const std::vector<std::string>& argv) {
    SpawnOptions options;
    options.argv = argv;
    return options;
}

}  // namespace

const char* simulatorPath() {
    return URG_SIM_PATH;
}

const std::string& lastStartError() {
    return startError;
}

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    ProcessResult result;
    ChildProcess child(spawnOptions(argv));
    // Nothing ran, so exitStatus keeps its -1 and timedOut its false, and the reason takes the
    // place of the error output.
    if (!child.startError().empty()) {
        result.stderrText = child.startError();
        return result;
    }
    std::optional<int> status = child.waitForExit(timeout);
    result.timedOut = !status;
    // The kill happens only when the wait ended without a status; its return value then serves as
    // the exit status.
    result.exitStatus = status ? *status : child.kill();
    result.stdoutText = child.stdoutText();
    result.stderrText = child.stderrText();
    return result;
}

std::unique_ptr<SimProcess> SimProcess::start(const std::vector<std::string>& arguments,
                                              std::chrono::milliseconds timeout) {
    std::vector<std::string> argv{simulatorPath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::unique_ptr<SimProcess> sim(new SimProcess(spawnOptions(argv)));
    if (!sim->child_.startError().empty()) {
        startError = sim->child_.startError();
        return nullptr;
    }
    // With --exec urg-sim prints no path: its standard output is the command's.
    if (std::find(arguments.begin(), arguments.end(), "--exec") != arguments.end()) {
        // Returns before any read, so the command's first line is left for readStdoutLine().
        return sim;
    }
    std::optional<std::string> path = sim->readStdoutLine(timeout);
    if (!path || path->empty()) {
        // The simulator is stopped before its error output is collected, and the message is built
        // before the return destroys `sim`.
        sim->stop();
        startError = "urg-sim printed no device path; its stderr: " + sim->stderrText();
        return nullptr;
    }
    sim->devicePath_ = *path;
    return sim;
}

// Uses stop()'s default timeout, so destruction can wait that long for an orderly exit.
SimProcess::~SimProcess() {
    stop();
}

int SimProcess::stop(std::chrono::milliseconds timeout) {
    return child_.terminate(timeout);
}

std::optional<int> SimProcess::waitForExit(std::chrono::milliseconds timeout) {
    return child_.waitForExit(timeout);
}

std::optional<std::string> SimProcess::readStdoutLine(std::chrono::milliseconds timeout) {
    return child_.readStdoutLine(timeout);
}

std::string SimProcess::stderrText() const {
    return child_.stderrText();
}

}  // namespace qrk::test

// urg-sim: a simulated scanning laser range finder on a pseudo-terminal, or
// on a TCP port.
// See usageText() in SimOptions.cpp, or run urg-sim --help.

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLog.h"
#include "DeviceLink.h"
#include "ExecChild.h"
#include "FaultInjector.h"
#include "PtyTransport.h"
#include "ReplayScene.h"
#include "RoomScene.h"
#include "ScipCodec.h"
#include "ScipResponder.h"
#include "SimLoop.h"
#include "SimOptions.h"
#include "StopSignals.h"
#include "TcpTransport.h"

namespace {

using namespace qrk::sim;

constexpr int USAGE_ERROR = 2;
constexpr int RUN_ERROR = 1;

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "urg-sim: %s\n", message.c_str());
    return status;
}

// The scene the options ask for, or nothing with `error` set.
std::unique_ptr<Scene> makeScene(const SimOptions& options, const SensorModel& model,
                                 std::string& error) {
    if (options.replayPath.empty()) {
        return std::make_unique<RoomScene>(model);
    }
    ReplayLoad load = loadReplay(options.replayPath, model);
    if (!load.scene) {
        error = load.error;
        return nullptr;
    }
    if (!load.warning.empty()) {
        std::fprintf(stderr, "urg-sim: warning: %s\n", load.warning.c_str());
    }
    return std::make_unique<ReplayScene>(std::move(*load.scene));
}

// The MD an earlier client would have left running: whole range, unlimited.
std::string staleStreamCommand(const SensorModel& model) {
    qrk::scip::ScanRequest request;
    request.startStep = model.firstStep;
    request.endStep = model.lastStep;
    request.cluster = 1;
    std::string command = qrk::scip::streamCommand(request);
    command.pop_back();  // the terminator
    return command;
}

}  // namespace

int main(int argc, char** argv) {
    StopSignals signals;
    if (signals.fd() < 0) {
        return fail("cannot watch signals", RUN_ERROR);
    }
    ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        return fail(parsed.error, USAGE_ERROR);
    }
    const SimOptions& options = *parsed.options;
    if (options.showHelp) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    const SensorModel model = *sensorModelNamed(options.modelClass);
    std::string error;
    std::unique_ptr<Scene> scene = makeScene(options, model, error);
    if (!scene) {
        return fail(error, USAGE_ERROR);
    }
    std::optional<CommandLog> log;
    if (!options.logPath.empty() && !(log = CommandLog::open(options.logPath, error))) {
        return fail(error, USAGE_ERROR);
    }

    std::unique_ptr<Transport> transport;
    if (options.tcp) {
        transport = TcpTransport::open(*options.tcp, error);
    } else {
        transport = PtyTransport::open(error);
    }
    if (!transport) {
        return fail(error, RUN_ERROR);
    }
    const std::string address = transport->address();
    std::optional<DeviceLink> link = options.linkPath.empty()
                                         ? std::nullopt
                                         : DeviceLink::create(options.linkPath, address, error);
    if (!options.linkPath.empty() && !link) {
        return fail(error, USAGE_ERROR);
    }

    UnitSetup setup;
    // A unit with a stream left running was switched to SCIP 2.0 by that client.
    setup.bootsInScip1 = options.faults.bootsInScip1 && !options.faults.streamOnOpen;
    setup.bitRateBps = options.bitRateBps.value_or(DEFAULT_BIT_RATE_BPS);
    setup.refusesBitRate = options.faults.refusesBitRate;
    ScipResponder responder(model, *scene, setup);
    if (options.faults.streamOnOpen) {
        responder.respond(staleStreamCommand(model), SinceStart{0});
    }
    FaultInjector faults(options.faults, options.seed);
    const auto start = std::chrono::steady_clock::now();
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);

    std::optional<ExecChild> execChild;
    if (!options.execCommand.empty() &&
        !(execChild = ExecChild::spawn(options.execCommand, address, error))) {
        return fail(error, ExecChild::NOT_STARTED_STATUS);
    }
    SimLoopParts parts{*transport,
                       responder,
                       faults,
                       signals,
                       log ? &*log : nullptr,
                       execChild ? &*execChild : nullptr,
                       model.scanPeriod(),
                       start,
                       options.bitRateBps};
    return SimLoop(parts).run();
}

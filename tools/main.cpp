// SPDX-License-Identifier: Apache-2.0
// urg-sim: a simulated scanning laser range finder on a pseudo-terminal, or
// on a TCP port.
// See usageText() in SimUsage.cpp, or run urg-sim --help.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommandLog.h"
#include "DeviceLink.h"
#include "ExecChild.h"
#include "FaultInjector.h"
#include "OutsideText.h"
#include "PtyTransport.h"
#include "Recording.h"
#include "RecordingResponder.h"
#include "ReplayScene.h"
#include "RoomScene.h"
#include "ScipCodec.h"
#include "ScipResponder.h"
#include "SimLoop.h"
#include "SimOptions.h"
#include "SimUsage.h"
#include "StopSignals.h"
#include "TcpTransport.h"
#include "TruthLog.h"

namespace {

using namespace qrk::sim;

// Exit statuses: 2 when an option or a file it names cannot be used, 1 when the simulator itself
// cannot run.
constexpr int USAGE_ERROR = 2;
constexpr int RUN_ERROR = 1;

// Says why the simulator cannot run; returns the exit status for that cause.
int fail(const SimFailed& why) {
    std::fprintf(stderr, "urg-sim: %s\n", qrk::programs::escapedText(why.detail).c_str());
    switch (why.failure) {
        case SimFailure::BadOption:
        case SimFailure::BadFile:
            return USAGE_ERROR;
        case SimFailure::NotStarted:
            return ExecChild::NOT_STARTED_STATUS;
        case SimFailure::None:
        case SimFailure::NoTransport:
            break;
    }
    return RUN_ERROR;
}

// The scene the options ask for.
SimResult<std::unique_ptr<Scene>> makeScene(const SimOptions& options, const SensorModel& model) {
    if (options.replayPath.empty()) {
        return std::unique_ptr<Scene>(std::make_unique<RoomScene>(model, options.reflectors));
    }
    SimResult<LoadedReplay> load = loadReplay(options.replayPath, model);
    if (!load.ok()) {
        return load.why();
    }
    if (!load->warning.empty()) {
        std::fprintf(stderr, "urg-sim: warning: %s\n",
                     qrk::programs::escapedText(load->warning).c_str());
    }
    return std::unique_ptr<Scene>(std::make_unique<ReplayScene>(std::move(load->scene)));
}

// A recording to play as the sensor, and what it plays from.
struct RecordedSensor {
    // Held by pointer, so the Recording keeps its address while this struct is moved out of
    // loadRecordedSensor() and into main()'s optional.
    std::unique_ptr<Recording> recording;
    SensorModel model;
    // Empty only while loading: it needs the recording's times and scan interval first. Once
    // loadRecordedSensor() succeeds it is set, which is why main() dereferences it without a
    // check.
    std::optional<Playback> playback;
};

// Loads the recording --replay names, says once on stderr when it is cut
// short or damaged, and checks --start against its length.
SimResult<RecordedSensor> loadRecordedSensor(const SimOptions& options) {
    RecordedSensor sensor;
    SimResult<std::unique_ptr<Recording>> loaded = Recording::load(options.replayPath);
    if (!loaded.ok()) {
        return loaded.why();
    }
    sensor.recording = std::move(*loaded);
    SimResult<SensorModel> model = recordedModel(*sensor.recording);
    if (!model.ok()) {
        return model.why();
    }
    sensor.model = *model;
    // A stream brings a scan a turn at the fastest: a file that says less
    // would have the loop queue scans as fast as the machine can.
    const std::chrono::nanoseconds interval = std::max<std::chrono::nanoseconds>(
        sensor.recording->scanInterval().value_or(sensor.model.scanPeriod()),
        sensor.model.scanPeriod());
    sensor.playback.emplace(sensor.recording->logTimesNs(), interval, options.playback);
    if (!sensor.playback->firstScan()) {
        const double durationS = std::chrono::duration<double>(sensor.playback->duration()).count();
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", durationS);
        return qrk::failed(SimFailure::BadOption, "--start: " + options.replayPath +
                                                      " has scans for only " + text +
                                                      " s after its first one");
    }
    if (!sensor.recording->warning().empty()) {
        std::fprintf(stderr, "urg-sim: warning: %s\n",
                     qrk::programs::escapedText(sensor.recording->warning()).c_str());
    }
    return sensor;
}

// --replay's file, before anything opens it: a FIFO would block the open
// for ever, with the stop signals blocked; a missing file is the reader's to
// tell.
SimResult<qrk::Done> checkRegularFile(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        return qrk::failed(
            SimFailure::BadFile,
            path + ": not a regular file (--replay plays a snapshot or a recording)");
    }
    return qrk::Done{};
}

// The transport the options ask for.
SimResult<std::unique_ptr<Transport>> openTransport(const SimOptions& options) {
    if (options.tcp) {
        SimResult<std::unique_ptr<TcpTransport>> tcp = TcpTransport::open(*options.tcp);
        if (!tcp.ok()) {
            return tcp.why();
        }
        // The pointer becomes one to the base class; Transport's virtual destructor lets it still
        // destroy the TCP or pseudo-terminal object correctly.
        return std::unique_ptr<Transport>(std::move(*tcp));
    }
    SimResult<std::unique_ptr<PtyTransport>> pty = PtyTransport::open();
    if (!pty.ok()) {
        return pty.why();
    }
    return std::unique_ptr<Transport>(std::move(*pty));
}

// The MD an earlier client would have left running: whole range, unlimited.
std::string staleStreamCommand(const SensorModel& model) {
    qrk::scip::ScanRequest request;
    request.startStep = model.firstStep;
    request.endStep = model.lastStep;
    request.cluster = 1;
    std::string command = qrk::scip::streamCommand(request);
    // pop_back() needs a string that is not empty, so this relies on streamCommand() ending its
    // result with a terminator of one character.
    command.pop_back();  // the terminator
    return command;
}

}  // namespace

int main(int argc, char** argv) {
    // SIGCHLD: the --exec command has ended.
    qrk::programs::StopSignals signals({SIGCHLD});
    if (signals.fd() < 0) {
        std::fprintf(stderr, "urg-sim: cannot watch signals\n");
        return RUN_ERROR;
    }
    ParsedOptions parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok()) {
        return fail(parsed.why());
    }
    const SimOptions& options = *parsed;
    if (options.showHelp) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (!options.replayPath.empty()) {
        SimResult<qrk::Done> regular = checkRegularFile(options.replayPath);
        if (!regular.ok()) {
            return fail(regular.why());
        }
    }
    const bool playsRecording = !options.replayPath.empty() && isMcapFile(options.replayPath);
    if (!options.replayPath.empty()) {
        SimResult<qrk::Done> kind = checkReplayKind(options, playsRecording);
        if (!kind.ok()) {
            return fail(kind.why());
        }
    }
    std::optional<RecordedSensor> recorded;
    if (playsRecording) {
        SimResult<RecordedSensor> loaded = loadRecordedSensor(options);
        if (!loaded.ok()) {
            return fail(loaded.why());
        }
        recorded.emplace(std::move(*loaded));
    }
    const SensorModel model = recorded ? recorded->model : *sensorModelNamed(options.modelClass);
    std::unique_ptr<Scene> scene;
    if (!recorded) {
        SimResult<std::unique_ptr<Scene>> made = makeScene(options, model);
        if (!made.ok()) {
            return fail(made.why());
        }
        scene = std::move(*made);
    }
    std::optional<CommandLog> log;
    if (!options.logPath.empty()) {
        SimResult<CommandLog> opened = CommandLog::open(options.logPath);
        if (!opened.ok()) {
            return fail(opened.why());
        }
        log.emplace(std::move(*opened));
    }
    std::optional<TruthLog> truthLog;
    if (!options.truthLogPath.empty()) {
        SimResult<TruthLog> opened = TruthLog::open(options.truthLogPath);
        if (!opened.ok()) {
            return fail(opened.why());
        }
        truthLog.emplace(std::move(*opened));
    }

    SimResult<std::unique_ptr<Transport>> transport = openTransport(options);
    if (!transport.ok()) {
        return fail(transport.why());
    }
    const std::string address = (*transport)->address();
    std::optional<DeviceLink> link;
    if (!options.linkPath.empty()) {
        SimResult<DeviceLink> created = DeviceLink::create(options.linkPath, address);
        if (!created.ok()) {
            return fail(created.why());
        }
        link.emplace(std::move(*created));
    }

    UnitSetup setup;
    // A unit with a stream left running was switched to SCIP 2.0 by that client.
    setup.bootsInScip1 = options.faults.bootsInScip1 && !options.faults.streamOnOpen;
    setup.bitRateBps = options.bitRateBps.value_or(qrk::scip::POWER_UP_BIT_RATE_BPS);
    setup.refusesBitRate = options.faults.refusesBitRate;
    setup.wedgedByIntensity = options.faults.wedgedByIntensity;
    setup.refusesFirstIntensity = options.faults.refusesFirstIntensity;
    setup.clock = SensorClock(options.clockOffset, options.clockDriftPpm);
    std::unique_ptr<SensorUnit> responder;
    if (recorded) {
        responder = std::make_unique<RecordingResponder>(*recorded->recording, model, setup,
                                                         *recorded->playback);
    } else {
        responder = std::make_unique<ScipResponder>(model, *scene, setup);
    }
    if (options.faults.streamOnOpen) {
        responder->respond(
            recorded ? recorded->recording->streamCommand() : staleStreamCommand(model),
            SinceStart{0});
    }
    FaultInjector faults(options.faults, options.seed);
    const auto start = std::chrono::steady_clock::now();
    // The command --exec runs has the address in URG_DEVICE, and its
    // standard output is urg-sim's: a line there would be the command's first.
    if (options.execCommand.empty()) {
        std::printf("%s\n", address.c_str());
        std::fflush(stdout);
    }

    std::optional<ExecChild> execChild;
    if (!options.execCommand.empty()) {
        SimResult<ExecChild> spawned = ExecChild::spawn(options.execCommand, address);
        if (!spawned.ok()) {
            return fail(spawned.why());
        }
        execChild.emplace(std::move(*spawned));
    }
    SimLoopParts parts{**transport,
                       *responder,
                       faults,
                       signals,
                       log ? &*log : nullptr,
                       execChild ? &*execChild : nullptr,
                       model.scanPeriod(),
                       start,
                       options.bitRateBps,
                       truthLog ? &*truthLog : nullptr,
                       options.sendJitter,
                       options.seed};
    return SimLoop(parts).run();
}

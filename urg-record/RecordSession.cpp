// SPDX-License-Identifier: Apache-2.0
#include "RecordSession.h"

#include <unistd.h>

#include <csignal>

#include <urg/Sensor.h>

#include "RecordTexts.h"
#include "SessionFiles.h"
#include "SessionLoop.h"

namespace qrk::record {

namespace {

WallTimeNs wallNow() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// The line for an output that cannot be had, before anything is recorded.
std::string outputLine(const McapResult<Done>& prepared) {
    if (prepared.failure() == McapFailure::AlreadyExists) {
        return prepared.detail() + ": already there (--force replaces it)";
    }
    return "cannot write " + prepared.detail();
}

// The first signal of `signals` that stops the session, or 0.
int stopSignal(const std::vector<int>& signals) {
    // SIGUSR1 is passed over, being a trigger and not a stop: SIGUSR1, SIGTERM, SIGINT gives
    // SIGTERM.
    for (int signal : signals) {
        if (signal != SIGUSR1) {
            return signal;
        }
    }
    return 0;
}

// What each step carries: the first echo and every echo with --echoes,
// each with its intensity with --intensity.
StepContent stepContentOf(const RecordPlan& plan) {
    if (plan.echoes) {
        return plan.intensity ? StepContent::EchoesIntensity : StepContent::Echoes;
    }
    return plan.intensity ? StepContent::DistanceIntensity : StepContent::Distance;
}

}  // namespace

int recordSession(const RecordPlan& plan, programs::StopSignals& signals, StderrLines& lines) {
    SessionFiles files(plan);
    // The output is checked before the sensor is touched.
    auto prepared = files.prepare();
    if (!prepared.ok()) {
        lines.say(outputLine(prepared));
        return EXIT_NOT_RECORDED;
    }
    Sensor sensor;
    sensor.setTimeOffset(plan.timeOffset);
    SessionSensor& found = files.sensor();
    const bool opened = sensor.open(plan.device);
    found.identityReadAt = wallNow();
    if (!opened || !sensor.readState(found.state)) {
        files.discardPrepared();
        lines.say(sensor.what());
        return EXIT_NOT_RECORDED;
    }
    found.stateReadAt = wallNow();
    found.identity = sensor.identity();
    found.geometry = sensor.geometry();
    found.link = sensor.link();

    // A stop while connecting: the laser stays off and nothing is kept.
    std::vector<int> early = signals.take();
    if (int signal = stopSignal(early)) {
        const bool stopped = sensor.close();
        files.discardPrepared();
        if (!stopped) {
            lines.say(sensor.what());
        }
        lines.say("stopped by " + programs::signalName(signal) + " before the recording began");
        return stopped ? EXIT_RECORDED : EXIT_SENSOR_ENDED;
    }
    if (!sensor.start(stepContentOf(plan))) {
        files.discardPrepared();
        lines.say(sensor.what());
        return EXIT_NOT_RECORDED;
    }
    const auto started = std::chrono::steady_clock::now();
    found.startedAt = wallNow();
    const std::string firstPath =
        plan.mode == FileMode::Trigger ? numberedPath(plan.output, 0) : files.paths().front();
    lines.say(startLine(plan, found.identity.model, found.link.device, firstPath,
                        static_cast<int>(getpid())));
    SessionLoop loop(plan, sensor, files, signals, lines, started);
    return loop.run(early);
}

}  // namespace qrk::record

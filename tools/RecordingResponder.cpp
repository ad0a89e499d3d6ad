// SPDX-License-Identifier: Apache-2.0
#include "RecordingResponder.h"

#include <algorithm>
#include <optional>

#include "ScanCommand.h"
#include "ScipCodec.h"

namespace qrk::sim {

namespace {

constexpr char RECORDED_CLASS[] = "recording";

// The status of a reply: the two characters after its echo line.
std::string_view statusOf(std::string_view reply) {
    // For "VV", a line feed and "00P", this gives "00". A reply without a line feed gives an empty
    // status, and one that ends at the line feed does too.
    std::size_t lineEnd = reply.find(scip::LF);
    if (lineEnd == std::string_view::npos) {
        return {};
    }
    return reply.substr(lineEnd + 1, 2);
}

// The request of a scan command (without its terminator), and whether it is
// a stream's; nothing for any other command.
struct ScanAsked {
    scip::ScanRequest request;
    bool stream = false;
};
std::optional<ScanAsked> scanAsked(std::string_view command) {
    scip::ParsedScanCommand parsed = scip::parseScanCommand(command);
    if (!parsed.ok()) {
        return std::nullopt;
    }
    const bool stream =
        command.substr(0, scip::SYMBOL_CHARS) == scip::scanSymbol(parsed->values, true);
    return ScanAsked{*parsed, stream};
}

// Whether a scan recorded as `recorded` holds what a request for `asked` carries.
bool holds(scip::StepValues recorded, scip::StepValues asked) {
    return (!scip::carriesIntensity(asked) || scip::carriesIntensity(recorded)) &&
           (!scip::carriesEchoes(asked) || scip::carriesEchoes(recorded));
}

}  // namespace

SimResult<SensorModel> recordedModel(const Recording& recording) {
    const std::string& path = recording.path();
    scip::ParsedReply reply = scip::parseReply(recording.parameterReply(), scip::BodyKind::Fields);
    if (!reply.ok() || !scip::isOk(reply->status)) {
        return failed(SimFailure::BadFile,
                      path + ": its PP attachment is no PP reply that succeeded");
    }
    const std::map<std::string, std::string> fields = scip::parseFields(reply->body);
    SensorModel model;
    struct Field {
        const char* name;
        long value;
    };
    Field numbers[] = {{scip::MIN_DISTANCE_FIELD, 0},   {scip::MAX_DISTANCE_FIELD, 0},
                       {scip::STEPS_PER_TURN_FIELD, 0}, {scip::FIRST_STEP_FIELD, 0},
                       {scip::LAST_STEP_FIELD, 0},      {scip::FRONT_STEP_FIELD, 0},
                       {scip::MOTOR_SPEED_FIELD, 0}};
    for (Field& field : numbers) {
        auto found = fields.find(field.name);
        std::optional<long> value;
        if (found != fields.end()) {
            value = scip::decimalValue(found->second);
        }
        if (!value) {
            return failed(SimFailure::BadFile,
                          path + ": its PP reply has no number in " + field.name);
        }
        field.value = *value;
    }
    model.minDistanceMm = numbers[0].value;
    model.maxDistanceMm = numbers[1].value;
    model.stepsPerTurn = static_cast<int>(numbers[2].value);
    model.firstStep = static_cast<int>(numbers[3].value);
    model.lastStep = static_cast<int>(numbers[4].value);
    model.frontStep = static_cast<int>(numbers[5].value);
    const long motorRpm = numbers[6].value;
    if (motorRpm < scip::SLOWEST_MOTOR_RPM || motorRpm > scip::FASTEST_MOTOR_RPM) {
        return failed(SimFailure::BadFile, path + ": its PP reply gives a motor speed (SCAN) of " +
                                               std::to_string(motorRpm) +
                                               " rpm; a sensor turns at " +
                                               std::to_string(scip::SLOWEST_MOTOR_RPM) + " to " +
                                               std::to_string(scip::FASTEST_MOTOR_RPM));
    }
    model.motorRpm = static_cast<int>(motorRpm);
    if (model.stepsPerTurn <= 0 || model.lastStep > scip::MAX_STEP) {
        return failed(SimFailure::BadFile, path + ": its PP reply gives no steps or steps past " +
                                               std::to_string(scip::MAX_STEP));
    }
    std::optional<ScanAsked> stream = scanAsked(recording.streamCommand());
    if (!stream || !stream->stream) {
        return failed(SimFailure::BadFile, path + ": its stream command '" +
                                               recording.streamCommand() +
                                               "' is no MD, MS, ME, ND or NE");
    }
    model.className = RECORDED_CLASS;
    auto name = fields.find(scip::MODEL_FIELD);
    model.modelName = name != fields.end() ? name->second : "";
    model.lastMeasurementStep = std::max(model.lastStep, stream->request.endStep);
    // The replay cannot turn the motor at another speed than it was recorded at.
    model.hasMotorSpeedControl = false;
    model.has38400Bps = true;
    // Every kind of scan command is judged as a sensor would; what the
    // recording cannot answer is refused after that (RecordingResponder).
    model.hasIntensity = true;
    model.hasEchoes = true;
    return model;
}

RecordingResponder::RecordingResponder(Recording& recording, const SensorModel& model,
                                       const UnitSetup& setup, const Playback& playback)
    : recording_(recording),
      recordedRequest_(scip::parseScanCommand(recording.streamCommand()).value()),
      scene_(recordedRequest_, model.lastMeasurementStep),
      unit_(model, scene_, setup),
      playback_(playback),
      stamps_(playback.speed()) {
    if (std::optional<std::size_t> first = playback_.firstScan()) {
        if (SimResult<std::string> reply = recording_.scanReply(*first); reply.ok()) {
            scene_.show(*reply);
        }
    }
}

const std::string* RecordingResponder::recordedReplyOf(std::string_view symbol) const {
    if (symbol == scip::VERSION_COMMAND) {
        return &recording_.versionReply();
    }
    if (symbol == scip::PARAMETERS_COMMAND) {
        return &recording_.parameterReply();
    }
    if (symbol == scip::STATUS_COMMAND) {
        return &recording_.statusReply();
    }
    return nullptr;
}

Response RecordingResponder::respond(std::string_view command, SinceStart now) {
    const std::string_view symbol = command.substr(0, scip::SYMBOL_CHARS);
    Response response = unit_.respond(command, now);
    const bool accepted = scip::isOk(statusOf(response.bytes));
    const std::optional<ScanAsked> scan = accepted ? scanAsked(command) : std::nullopt;
    if (scan && scan->stream) {
        if (command == recording_.streamCommand()) {
            playback_.begin(now);
            stamps_.restart();
            playing_ = true;
            return response;
        }
        if (!playing_) {
            unit_.stopMeasuring();
        }
        return notRecorded(command);
    }
    if (scan && !holds(recordedRequest_.values, scan->request.values)) {
        return notRecorded(command);
    }
    if (const std::string* recorded = recordedReplyOf(symbol); recorded && accepted) {
        const std::size_t echoEnd = recorded->find(scip::LF);
        response.bytes = std::string(command) +
                         (echoEnd == std::string::npos ? *recorded : recorded->substr(echoEnd));
        if (symbol == scip::PARAMETERS_COMMAND) {
            response.bytes = stamps_.pacedParameters(std::move(response.bytes));
        }
    }
    if (!unit_.streaming()) {
        playing_ = false;
        playback_.stop();
    }
    return response;
}

Response RecordingResponder::notRecorded(std::string_view command) {
    notices_.push_back("replay: " + std::string(command) + " gets " + NOT_RECORDED_STATUS + ": " +
                       recording_.path() + " holds the replies to " + recording_.streamCommand() +
                       " only");
    std::string refusal(command);
    refusal += scip::LF;
    refusal += scip::withChecksum(NOT_RECORDED_STATUS) + scip::LF + scip::LF;
    return Response{refusal};
}

PacedScans RecordingResponder::takePacedScans(SinceStart now) {
    PacedScans paced;
    paced.notices = std::move(notices_);
    notices_.clear();
    while (playing_) {
        std::optional<Playback::Due> due = playback_.next();
        if (!due || due->at > now) {
            break;
        }
        SimResult<std::string> reply = recording_.scanReply(due->scan);
        if (!reply.ok()) {
            paced.notices.push_back(reply.detail() + "; the replay sends no more scans");
            playing_ = false;
            playback_.stop();
            break;
        }
        scene_.show(*reply);
        paced.scans.push_back(PacedScan{stamps_.paced(std::move(*reply)), due->at});
        const bool roundEnded = playback_.advance();
        if (roundEnded) {
            stamps_.restart();  // a loop plays the recorded stamps again
        }
        if (roundEnded && !playback_.next()) {
            playing_ = false;
            paced.notices.push_back(
                "replay: played " + playedText() +
                "; the stream stays on without scans (--loop plays them again and again)");
            if (recordedRequest_.scanCount != 0) {
                // A finite stream ends with its last scan, and the laser goes off.
                unit_.stopMeasuring();
            }
        }
    }
    return paced;
}

std::string RecordingResponder::playedText() const {
    const std::size_t first = *playback_.firstScan();
    const std::string all = std::to_string(recording_.scanCount());
    if (first == 0) {
        return "the " + all + " scans of " + recording_.path();
    }
    return "scans " + std::to_string(first + 1) + " to " + all + " of the " + all + " of " +
           recording_.path() + " (from --start)";
}

// Uses the same conditions as the loop in takePacedScans(), so a caller that waits until this time
// finds a scan to take.
std::optional<SinceStart> RecordingResponder::nextPacedScan() const {
    if (!playing_) {
        return std::nullopt;
    }
    std::optional<Playback::Due> due = playback_.next();
    return due ? std::optional<SinceStart>(due->at) : std::nullopt;
}

void RecordingResponder::stopMeasuring() {
    unit_.stopMeasuring();
    playing_ = false;
    playback_.stop();
}

}  // namespace qrk::sim

// SPDX-License-Identifier: Apache-2.0
#include "ScipResponder.h"

#include <algorithm>

#include "ScipCodec.h"

namespace qrk::sim {

namespace {

// Plays the sensor's side of the SCIP dialogue. respond() settles the states in which no command
// is parsed, splits the text and checks the tag; dispatch() then checks length and adjust mode
// from a table and calls the handler. Single scans are answered at once, while startStream() only
// acknowledges and records the request in stream_, from which scanReply() makes one data reply at
// a time. The handlers share laserOn_, stream_ and adjustMode_, and stopMeasuring() ends laser and
// stream together.
constexpr std::size_t MAX_TAG_BYTES = 16;
constexpr std::string_view TAG_PUNCTUATION = " ._+@";
constexpr std::string_view MODE_SWITCH = scip::MODE_SWITCH_COMMAND;
constexpr int MOTOR_SPEED_LEVELS = 10;
constexpr int INITIAL_MOTOR_SPEED = 99;  // CR99: back to the speed at power-up
constexpr int FAULT_MODES[] = {1, 2, 3, 4, 5, 10};

bool isTagByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           TAG_PUNCTUATION.find(c) != std::string_view::npos;
}

std::string statusLine(std::string_view status) {
    return scip::withChecksum(status) + scip::LF;
}

// <echo>\n<status><sum>\n<body>\n
Response reply(std::string_view echo, std::string_view status, std::string_view body = {}) {
    std::string bytes(echo);
    bytes += scip::LF;
    bytes += statusLine(status);
    bytes += body;
    // The body's lines bring their own LF, so this one makes the empty line that ends a reply.
    // Without a body, QT is answered by "QT\n00P\n\n".
    bytes += scip::LF;
    return {bytes, false};
}

}  // namespace

// A command cut into views of the text given to respond(). They own nothing and hold only as long
// as that text does, so whatever outlives the call must be copied, as startStream() does with the
// echo.
struct ScipResponder::Command {
    std::string_view echo;  // the whole command as received
    std::string_view symbol;
    std::string_view parameters;  // between the symbol and the ';' (or the end)
    std::string_view tag;         // after the ';'
};

ScipResponder::ScipResponder(const SensorModel& model, const Scene& scene, const UnitSetup& setup)
    : model_(model),
      scene_(scene),
      inScip1_(setup.bootsInScip1),
      refusesBitRate_(setup.refusesBitRate),
      wedgedByIntensity_(setup.wedgedByIntensity),
      refusesNextIntensity_(setup.refusesFirstIntensity),
      clock_(setup.clock),
      bitRate_(setup.bitRateBps) {}

Response ScipResponder::respond(std::string_view text, SinceStart now) {
    // Checked before anything is parsed, so a wedged unit does not answer RS or QT either; the
    // empty Response carries no bytes.
    if (wedged_) {
        return {};
    }
    // In SCIP 1 only the exact mode switch text gets through, and a tag after it would spoil the
    // match. These replies are built by hand because, unlike those of reply(), their status has no
    // sum.
    if (inScip1_) {
        if (text == MODE_SWITCH) {
            inScip1_ = false;
            return {std::string(MODE_SWITCH) + "\n0\n\n", false};
        }
        return {std::string(text) + "\nE\n\n", false};
    }
    Command command;
    command.echo = text;
    command.symbol = text.substr(0, scip::SYMBOL_CHARS);
    std::size_t tagStart = text.find(scip::TAG_SEPARATOR);
    if (tagStart != std::string_view::npos) {
        command.tag = text.substr(tagStart + 1);
    }
    command.parameters = text.substr(0, tagStart).substr(command.symbol.size());
    // The tag is judged before the symbol, so an unknown command with a tag of 17 bytes gets 0G,
    // not the unknown command status. An empty tag passes both checks.
    if (command.tag.size() > MAX_TAG_BYTES) {
        return reply(text, "0G");
    }
    for (char c : command.tag) {
        if (!isTagByte(c)) {
            return reply(text, "0H");
        }
    }
    return dispatch(command, now);
}

Response ScipResponder::dispatch(const Command& command, SinceStart now) {
    struct Handler {
        std::string_view symbol;
        std::size_t parameterBytes;
        bool servedWhileAdjusting;
        Response (ScipResponder::*serve)(const Command&, SinceStart);
    };
    // One row per symbol, with the exact number of bytes between symbol and tag. Commands that
    // differ only in the values they ask for share a handler, since parseScanCommand() reads the
    // whole echo and tells them apart.
    static const Handler HANDLERS[] = {
        {scip::PARAMETERS_COMMAND, 0, false, &ScipResponder::parameters},
        {scip::VERSION_COMMAND, 0, false, &ScipResponder::version},
        {scip::STATUS_COMMAND, 0, false, &ScipResponder::status},
        {"BM", 0, false, &ScipResponder::laserOnCommand},
        {scip::STOP_COMMAND, 0, true, &ScipResponder::quit},
        {"RS", 0, true, &ScipResponder::reset},
        {"TM", 1, true, &ScipResponder::timeAdjust},
        {scip::BIT_RATE_COMMAND, scip::BIT_RATE_DIGITS, false, &ScipResponder::bitRate},
        {"CR", 2, false, &ScipResponder::motorSpeed},
        {"HS", 1, false, &ScipResponder::sensitivity},
        {"DB", 2, false, &ScipResponder::faultSimulation},
        {scip::SINGLE_SCAN_COMMAND, scip::SINGLE_SCAN_PARAMETER_CHARS, false,
         &ScipResponder::singleScan},
        {scip::SHORT_SINGLE_SCAN_COMMAND, scip::SINGLE_SCAN_PARAMETER_CHARS, false,
         &ScipResponder::singleScan},
        {"GE", scip::SINGLE_SCAN_PARAMETER_CHARS, false, &ScipResponder::singleScan},
        {"HD", scip::SINGLE_SCAN_PARAMETER_CHARS, false, &ScipResponder::singleScan},
        {"HE", scip::SINGLE_SCAN_PARAMETER_CHARS, false, &ScipResponder::singleScan},
        {scip::STREAM_COMMAND, scip::STREAM_PARAMETER_CHARS, false, &ScipResponder::startStream},
        {scip::SHORT_STREAM_COMMAND, scip::STREAM_PARAMETER_CHARS, false,
         &ScipResponder::startStream},
        {"ME", scip::STREAM_PARAMETER_CHARS, false, &ScipResponder::startStream},
        {"ND", scip::STREAM_PARAMETER_CHARS, false, &ScipResponder::startStream},
        {"NE", scip::STREAM_PARAMETER_CHARS, false, &ScipResponder::startStream},
    };
    for (const Handler& handler : HANDLERS) {
        if (command.symbol != handler.symbol) {
            continue;
        }
        // Handlers rely on this check: timeAdjust() and sensitivity() read parameters[0] without
        // testing for an empty string.
        if (command.parameters.size() != handler.parameterBytes) {
            return reply(command.echo, scip::WRONG_LENGTH_STATUS);
        }
        // Comes after the length check, so a scan command of the wrong length gets the length
        // status even in adjust mode. Only the stop command, RS and TM are served there.
        if (adjustMode_ && !handler.servedWhileAdjusting) {
            return reply(command.echo, "0B");
        }
        return (this->*handler.serve)(command, now);
    }
    return reply(command.echo, scip::UNKNOWN_COMMAND_STATUS);
}

Response ScipResponder::parameters(const Command& command, SinceStart) {
    return reply(command.echo, scip::OK_STATUS, parameterLines(model_));
}

Response ScipResponder::version(const Command& command, SinceStart) {
    return reply(command.echo, scip::OK_STATUS, versionLines(model_));
}

Response ScipResponder::status(const Command& command, SinceStart now) {
    SensorStatus status{laserOn_, bitRate_, motorSpeedLevel_, wireClockMs(now)};
    return reply(command.echo, scip::OK_STATUS, statusLines(model_, status));
}

Response ScipResponder::laserOnCommand(const Command& command, SinceStart) {
    if (laserOn_) {
        return reply(command.echo, "02");
    }
    laserOn_ = true;
    return reply(command.echo, scip::OK_STATUS);
}

// Succeeds even when nothing is being measured, and leaves adjust mode as it is.
Response ScipResponder::quit(const Command& command, SinceStart) {
    stopMeasuring();
    return reply(command.echo, scip::OK_STATUS);
}

// Puts back the settings a client can change: laser and stream off, adjust mode left, normal
// sensitivity, motor level 0 and the power-up bit rate. inScip1_ and the refusal flags are not
// touched.
Response ScipResponder::reset(const Command& command, SinceStart now) {
    stopMeasuring();
    adjustMode_ = false;
    highSensitivity_ = false;
    motorSpeedLevel_ = 0;
    bitRate_ = scip::POWER_UP_BIT_RATE_BPS;
    // The restart moment is given in sensor time, the scale wireClockMs() also uses, not in the
    // caller's time.
    clock_.restart(clock_.sensorTime(now));
    return reply(command.echo, scip::OK_STATUS);
}

// TM0 enters adjust mode, TM1 reads the clock and TM2 leaves. Each has its own status when it
// comes in the wrong state: 02, 04 and 03 in that order.
Response ScipResponder::timeAdjust(const Command& command, SinceStart now) {
    switch (command.parameters[0]) {
        case '0':
            if (adjustMode_) {
                return reply(command.echo, "02");
            }
            // Laser and stream end here and TM2 does not bring them back, so a client has to start
            // measuring again after adjusting.
            stopMeasuring();
            adjustMode_ = true;
            return reply(command.echo, scip::OK_STATUS);
        case '1':
            if (!adjustMode_) {
                return reply(command.echo, "04");
            }
            return reply(command.echo, scip::OK_STATUS, scip::timestampLine(wireClockMs(now)));
        case '2':
            if (!adjustMode_) {
                return reply(command.echo, "03");
            }
            adjustMode_ = false;
            return reply(command.echo, scip::OK_STATUS);
        default:
            return reply(command.echo, "01");
    }
}

// The order of the checks decides the status: a unit that refuses bit rates answers 04 to any
// number, even a rate the model lacks or the one already set.
Response ScipResponder::bitRate(const Command& command, SinceStart) {
    std::optional<long> rate = scip::decimalValue(command.parameters);
    if (!rate) {
        return reply(command.echo, "01");
    }
    if (refusesBitRate_) {
        return reply(command.echo, "04");
    }
    if (!model_.supportsBitRate(*rate)) {
        return reply(command.echo, "02");
    }
    if (*rate == bitRate_) {
        return reply(command.echo, "03");
    }
    // Later status replies report this rate, and the next command is compared with it: the same
    // rate sent twice gives success, then 03.
    bitRate_ = *rate;
    return reply(command.echo, scip::OK_STATUS);
}

Response ScipResponder::motorSpeed(const Command& command, SinceStart) {
    std::optional<long> level = scip::decimalValue(command.parameters);
    if (!level) {
        return reply(command.echo, "01");
    }
    // The range is checked before the model's ability, so CR55 gets 02 even where there is no
    // speed control, while CR05 gets 04 there.
    if (*level > MOTOR_SPEED_LEVELS && *level != INITIAL_MOTOR_SPEED) {
        return reply(command.echo, "02");
    }
    if (!model_.hasMotorSpeedControl) {
        return reply(command.echo, "04");
    }
    // CR00 and CR99 both mean level 0, so either one gets 03 straight after a reset.
    int wanted = *level == INITIAL_MOTOR_SPEED ? 0 : static_cast<int>(*level);
    if (wanted == motorSpeedLevel_) {
        return reply(command.echo, "03");
    }
    // Kept for II only: the scan period stays the model's.
    motorSpeedLevel_ = wanted;
    return reply(command.echo, scip::OK_STATUS);
}

Response ScipResponder::sensitivity(const Command& command, SinceStart) {
    char mode = command.parameters[0];
    if (mode != '0' && mode != '1') {
        return reply(command.echo, "01");
    }
    // Asking for the mode already set is refused with 02; HS0 straight after a reset is such a
    // case.
    if ((mode == '1') == highSensitivity_) {
        return reply(command.echo, "02");
    }
    highSensitivity_ = mode == '1';
    return reply(command.echo, scip::OK_STATUS);
}

Response ScipResponder::faultSimulation(const Command& command, SinceStart) {
    std::optional<long> mode = scip::decimalValue(command.parameters);
    if (!mode ||
        std::find(std::begin(FAULT_MODES), std::end(FAULT_MODES), *mode) == std::end(FAULT_MODES)) {
        return reply(command.echo, "01");
    }
    // Faults are chosen on the command line (--fault), not by the client.
    return reply(command.echo, "04");
}

// Decides whether a well-formed scan command is turned down for the kind of values it asks for;
// nullopt lets the caller go on. Distance requests leave first, so they neither wedge the unit nor
// use up the one refusal kept in refusesNextIntensity_.
std::optional<Response> ScipResponder::refusal(const Command& command, scip::StepValues values) {
    if (values == scip::StepValues::Distance || values == scip::StepValues::ShortDistance) {
        return std::nullopt;
    }
    if (!model_.serves(values)) {
        // Wedging needs a model with neither intensity nor echoes; one that has either answers an
        // unserved request with the unknown command status.
        if (wedgedByIntensity_ && !model_.hasIntensity && !model_.hasEchoes) {
            stopMeasuring();
            wedged_ = true;
            return Response{};
        }
        return reply(command.echo, scip::UNKNOWN_COMMAND_STATUS);
    }
    // A single refusal: the flag drops as it is used, so the same command sent again is served.
    if (refusesNextIntensity_) {
        refusesNextIntensity_ = false;
        return reply(command.echo, scip::UNKNOWN_COMMAND_STATUS);
    }
    return std::nullopt;
}

Response ScipResponder::singleScan(const Command& command, SinceStart now) {
    scip::ParsedScanCommand parse =
        scip::parseScanCommand(command.echo, model_.lastMeasurementStep);
    // A readable command goes through refusal() before the laser is looked at, so an intensity
    // request can be refused, or wedge the unit, with the laser off.
    if (parse.ok()) {
        if (std::optional<Response> refused = refusal(command, parse->values)) {
            return *refused;
        }
    }
    if (!parse.ok()) {
        return reply(command.echo, scip::scanCommandStatus(parse.failure()));
    }
    // Unlike startStream(), a single scan does not switch the laser on; the client must have sent
    // BM first.
    if (!laserOn_) {
        return reply(command.echo, "10");
    }
    // The latest finished scan; before the first one has finished, the first.
    long latest = std::max<long>(0, clock_.turnsEndedBy(now, model_.scanPeriod()) - 1);
    // With three turns ended the latest scan is 2, as scans count from 0. Its stamp is the scan's
    // own start, not the time of the request.
    Response scan = reply(command.echo, scip::OK_STATUS, scanBodyFor(latest, *parse));
    scan.carriesScan = true;
    scan.scanIndex = latest;
    return scan;
}

Response ScipResponder::startStream(const Command& command, SinceStart) {
    scip::ParsedScanCommand parse =
        scip::parseScanCommand(command.echo, model_.lastMeasurementStep);
    if (parse.ok()) {
        if (std::optional<Response> refused = refusal(command, parse->values)) {
            return *refused;
        }
    }
    if (!parse.ok()) {
        return reply(command.echo, scip::scanCommandStatus(parse.failure()));
    }
    // A stream needs no BM before it. A new command replaces a running stream, and its counters
    // start at zero, so the first scan is sent without skipping any.
    laserOn_ = true;
    stream_ = Stream{*parse, std::string(command.echo), 0, 0};
    return reply(command.echo, scip::OK_STATUS);
}

// Meant to be called once for each scan, as every call moves the stream on: it either uses up one
// skip or sends. It gives nothing when no stream runs or the scan is skipped.
std::optional<std::string> ScipResponder::scanReply(long scanIndex) {
    if (!stream_) {
        return std::nullopt;
    }
    if (stream_->toSkip > 0) {
        --stream_->toSkip;
        return std::nullopt;
    }
    // Set again after each scan sent: with skipScans 2, scan 0 goes out, 1 and 2 are dropped and 3
    // goes out.
    stream_->toSkip = stream_->request.skipScans;
    const int count = stream_->request.scanCount;
    ++stream_->sent;
    lastStreamScanNumber_ = stream_->sent;
    // The echo counts down what is still to come: a count of 3 sends 02, 01 and 00. A count of 0
    // means no end, and its echo stays at 00.
    int remaining = count == 0 ? 0 : count - stream_->sent;
    std::string echo = stream_->echo;
    // The digits are replaced in place by as many others, so the rest of the command, its tag
    // included, comes back as the client sent it.
    echo.replace(scip::SCAN_COUNT_OFFSET, scip::SCAN_COUNT_DIGITS,
                 scip::decimalDigits(remaining, scip::SCAN_COUNT_DIGITS));
    std::string bytes =
        reply(echo, scip::SCAN_DATA_STATUS, scanBodyFor(scanIndex, stream_->request)).bytes;
    // An endless stream also has 0 remaining, hence the test of count. The stop must follow the
    // building of the reply, because it destroys the stream_ whose request scanBodyFor() reads.
    if (count != 0 && remaining == 0) {
        stopMeasuring();
    }
    return bytes;
}

// The laser goes off with the stream, so once a counted stream has run out a single scan gets
// status 10 until BM or a new stream switches it on.
void ScipResponder::stopMeasuring() {
    laserOn_ = false;
    stream_.reset();
}

long ScipResponder::wireClockMs(SinceStart now) const {
    return clock_.readingMs(clock_.sensorTime(now));
}

long ScipResponder::scanWireTimestampMs(long scanIndex) const {
    // The motor turns on the sensor's clock: scan n begins n periods after start.
    return clock_.readingMs(model_.scanPeriod() * scanIndex);
}

void ScipResponder::prepareScan(long scanIndex) const {
    if (stream_ && !(prepared_ && prepared_->scanIndex == scanIndex &&
                     prepared_->request == stream_->request)) {
        prepared_ = PreparedBody{scanIndex, stream_->request, {}};
        prepared_->body = scanBodyFor(scanIndex, stream_->request);
    }
}

std::string ScipResponder::scanBodyFor(long scanIndex, const scip::ScanRequest& request) const {
    // Scan and request must both match, since two commands can ask for different steps or values
    // of the same scan. The body is moved out and can be used once.
    if (prepared_ && prepared_->scanIndex == scanIndex && prepared_->request == request) {
        std::string body = std::move(prepared_->body);
        prepared_.reset();
        return body;
    }
    // Plain distances need only the scene's ranges, in the width the request gives. Other values
    // need every return with its intensity. Both ways use the same stamp and the same minimum
    // distance.
    if (request.values == scip::StepValues::Distance ||
        request.values == scip::StepValues::ShortDistance) {
        std::vector<long> values =
            selectRanges(scene_.rangesMm(scanIndex), request, model_.minDistanceMm);
        return scanBody(scanWireTimestampMs(scanIndex), values, request.rangeChars());
    }
    return stepsBody(scanWireTimestampMs(scanIndex), scene_.returns(scanIndex), request,
                     model_.minDistanceMm);
}

}  // namespace qrk::sim

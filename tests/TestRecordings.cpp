// SPDX-License-Identifier: Apache-2.0
#include "TestRecordings.h"

#include <fstream>
#include <iterator>
#include <memory>

#include "DiagnosticArrayMessage.h"
#include "HealthMessage.h"
#include "LaserScanMessage.h"
#include "LaserScanSchema.h"
#include "McapReader.h"
#include "McapWriter.h"
#include "RawReplyMessage.h"
#include "RecordingLayout.h"
#include "RoomScene.h"
#include "ScanCommand.h"
#include "ScipCodec.h"
#include "ScipResponder.h"
#include "SensorModel.h"

namespace qrk::test {

namespace {

using std::chrono::nanoseconds;
using namespace recording;

// Builds recording content in memory, writes it as an MCAP file and reads the raw replies back out
// of such a file. The content comes from a simulated sensor's responder or from a live session,
// and RecordingWriter turns it into metadata, attachments, schemas and channels first, then
// messages scan by scan. The channel ids set in the first step steer the second: a raw or health
// id of 0 means that no such messages are written. The first error text is kept, stops the scan
// loop and is what the caller gets back.
constexpr char LIBRARY[] = "tarvik urg-record 0.1.0";
// Measured between the arrivals of scans, not on the running clock, so a health message always
// falls on a scan.
constexpr std::chrono::seconds HEALTH_EVERY{1};

// Arrivals differ from the scan period by 0 to 10 times this, in a pattern
// that repeats every 11 scans.
constexpr std::chrono::microseconds ARRIVAL_STEP{350};
// Shares no factor with the stride, so each of the factors 0 to 10 comes once before the pattern
// repeats.
constexpr int ARRIVAL_PATTERN = 11;
// 37 leaves 4 when divided by 11, so the factors run 0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7: delays of
// 0, 1.4, 2.8 and 0.35 ms for the first four scans, and 3.5 ms at most.
constexpr int ARRIVAL_STRIDE = 37;
// The host time of a scan's stamp, before its arrival.
constexpr std::chrono::milliseconds TRANSFER{2};

// The LaserScan geometry of a stream `command` of the sensor whose PP reply is `pp`.
std::optional<LaserScanGeometry> geometryOf(const std::string& pp, const std::string& command) {
    scip::ParsedReply reply = scip::parseReply(pp, scip::BodyKind::Fields);
    scip::ParsedScanCommand request = scip::parseScanCommand(command);
    // Without both parts there is no geometry; writeScans then leaves out the LaserScan messages
    // and still writes the raw ones.
    if (!reply.ok() || !request.ok()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> fields = scip::parseFields(reply->body);
    // A text that gives no number counts as 0, so a poor PP reply still yields a geometry. The map
    // is captured by reference and is not const because operator[] adds an entry for a name it
    // lacks.
    auto number = [&fields](const char* name) {
        return scip::decimalValue(fields[name]).value_or(0);
    };
    LaserScanGeometry geometry;
    geometry.stepsPerTurn = static_cast<int>(number(scip::STEPS_PER_TURN_FIELD));
    geometry.frontStep = static_cast<int>(number(scip::FRONT_STEP_FIELD));
    geometry.firstStep = request->startStep;
    // A cluster of 0 in the command counts as 1, since a reading covers at least one step.
    geometry.clusterSteps = std::max(request->cluster, 1);
    const long rpm = number(scip::MOTOR_SPEED_FIELD);
    // 2400 rpm gives 60,000,000,000 / 2400 = 25,000,000 ns, a turn of 25 ms. The test keeps a
    // speed of 0 from dividing by zero.
    geometry.turnPeriod = rpm > 0 ? nanoseconds(std::chrono::minutes(1)) / rpm : nanoseconds(0);
    // Needs turnPeriod, so it must come after it.
    geometry.scanInterval = scip::streamScanInterval(geometry.turnPeriod, *request);
    geometry.minRangeMm = number(scip::MIN_DISTANCE_FIELD);
    geometry.maxRangeMm = number(scip::MAX_DISTANCE_FIELD);
    return geometry;
}

// `width` is the number of characters a value takes and must be that of the stream's command. A
// reply that does not parse or decode gives an empty list, not an error.
std::vector<long> rangesOf(const std::string& reply, int width) {
    scip::ParsedReply parsed = scip::parseReply(reply);
    if (!parsed.ok()) {
        return {};
    }
    std::optional<scip::ScanData> scan = scip::decodeScanBody(parsed->body, width);
    return scan ? scan->values : std::vector<long>{};
}

// Serves for one file: write() runs the steps in order, and neither the error nor the channel ids
// are ever reset.
class RecordingWriter {
  public:
    RecordingWriter(const RecordingContent& content) : content_(content) {}

    std::string write(const std::string& path);

  private:
    // Notes a failure and says whether the result can be used, so a call can be wrapped where it
    // stands. Only the first text is kept: later failures often just follow from it.
    template <typename T>
    bool check(const McapResult<T>& result) {
        if (!result.ok() && error_.empty()) {
            error_ = result.detail();
        }
        return result.ok();
    }
    void writeHeaderParts(McapWriter& writer, WallTimeNs startedAt);
    void writeScans(McapWriter& writer);

    // A reference, so the content must outlive the writer.
    const RecordingContent& content_;
    std::string error_;
    // Set by writeHeaderParts and used by writeScans; 0 stands for a channel that was left out or
    // could not be added.
    std::uint16_t raw_ = 0;
    std::uint16_t scan_ = 0;
    std::uint16_t health_ = 0;
};

// Must run before writeScans, whose messages refer to the channels added here. A failure does not
// end it: check() notes it and the remaining parts are still tried.
void RecordingWriter::writeHeaderParts(McapWriter& writer, WallTimeNs startedAt) {
    mcap::StringMap sensor = {{"transport", "serial"},
                              {"recorder", LIBRARY},
                              {"library", "tarvik urg 0.1.0"},
                              {"started_at", "2024-03-01T12:00:00Z"}};
    // When it is left out the key is absent altogether, not present with an empty value.
    if (content_.withStreamCommand) {
        sensor[STREAM_COMMAND_KEY] = content_.streamCommand;
    }
    check(writer.writeMetadata(SENSOR_METADATA, sensor));
    const std::pair<const char*, const std::string*> replies[] = {
        {VERSION_ATTACHMENT, &content_.versionReply},
        {PARAMETER_ATTACHMENT, &content_.parameterReply},
        {STATE_ATTACHMENT, &content_.statusReply}};
    const auto startedNs = static_cast<std::uint64_t>(startedAt.time_since_epoch().count());
    for (const auto& [name, reply] : replies) {
        // The list only selects: the order in the file is that of `replies`, and a name in the
        // list that is none of these three has no effect.
        if (std::find(content_.attachments.begin(), content_.attachments.end(), name) ==
            content_.attachments.end()) {
            continue;
        }
        check(writer.writeAttachment({startedNs, startedNs, name, REPLY_MEDIA_TYPE, *reply}));
    }
    if (content_.withRawChannel) {
        // Both keys carry the scan interval in microseconds, 25000 for 25 ms, but only
        // SCAN_INTERVAL_KEY can be left out.
        mcap::StringMap metadata = {
            {SCAN_PERIOD_KEY, std::to_string(content_.scanInterval.count())}};
        if (content_.withStreamCommand) {
            metadata[STREAM_COMMAND_KEY] = content_.streamCommand;
        }
        if (content_.withScanInterval) {
            metadata[SCAN_INTERVAL_KEY] = std::to_string(content_.scanInterval.count());
        }
        McapResult<std::uint16_t> raw = std::uint16_t{0};
        // Schema id 0 is MCAP's way to say that a channel has no schema: layout 1 stores the
        // reply's bytes under an encoding name alone.
        if (content_.layout == 1) {
            raw = writer.addChannel(RAW_SCAN_TOPIC, RAW_SCAN_ENCODING, 0, metadata);
        } else {
            McapResult<std::uint16_t> schema = writer.addSchema(
                RAW_REPLY_SCHEMA_NAME, ROS2MSG_SCHEMA_ENCODING, rawReplySchemaText());
            // A failed schema is handed on as the channel's result, so the check below fails as
            // well and raw_ stays 0.
            raw = check(schema)
                      ? writer.addChannel(RAW_SCAN_TOPIC, CDR_MESSAGE_ENCODING, *schema, metadata)
                      : schema;
        }
        raw_ = check(raw) ? *raw : 0;
    }
    // Added in both layouts, with no switch to leave it out.
    McapResult<std::uint16_t> schema =
        writer.addSchema(LASER_SCAN_SCHEMA_NAME, ROS2MSG_SCHEMA_ENCODING, laserScanSchemaText());
    if (check(schema)) {
        McapResult<std::uint16_t> scan =
            writer.addChannel(LASER_SCAN_TOPIC, CDR_MESSAGE_ENCODING, *schema);
        scan_ = check(scan) ? *scan : 0;
    }
    if (!content_.withHealth) {
        return;
    }
    // Either form puts its id in health_, so writeScans must choose the message's form by the same
    // layout number.
    const bool json = content_.layout == 1;
    McapResult<std::uint16_t> healthSchema =
        json ? writer.addSchema(HEALTH_SCHEMA_NAME, HEALTH_SCHEMA_ENCODING,
                                record::healthSchemaText())
             : writer.addSchema(DIAGNOSTIC_ARRAY_SCHEMA_NAME, ROS2MSG_SCHEMA_ENCODING,
                                diagnosticArraySchemaText());
    if (check(healthSchema)) {
        McapResult<std::uint16_t> health =
            json ? writer.addChannel(HEALTH_TOPIC, HEALTH_MESSAGE_ENCODING, *healthSchema)
                 : writer.addChannel(DIAGNOSTICS_TOPIC, CDR_MESSAGE_ENCODING, *healthSchema);
        health_ = check(health) ? *health : 0;
    }
}

// Geometry and width come from the content itself, so a file whose metadata lacks the stream
// command still gets its LaserScan messages. The loop ends at the first error.
void RecordingWriter::writeScans(McapWriter& writer) {
    std::optional<LaserScanGeometry> geometry =
        geometryOf(content_.parameterReply, content_.streamCommand);
    scip::ParsedScanCommand request = scip::parseScanCommand(content_.streamCommand);
    // The fallback is never used for decoding: a command that does not parse leaves `geometry`
    // empty too.
    const int width = request.ok() ? request->rangeChars() : scip::RANGE_CHARS;
    // One buffer for all the encoders, so each message is written before the next one is encoded.
    std::vector<std::uint8_t> cdr;
    std::optional<WallTimeNs> lastHealth;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < content_.scans.size() && error_.empty(); ++i) {
        const RecordedScan& scan = content_.scans[i];
        // Counted before the health is written, so that it includes the current scan, and counted
        // even when no raw channel is written.
        bytes += scan.reply.size();
        if (raw_ != 0 && content_.layout > 1) {
            encodeRawReply(scan.reply, cdr);
            check(writer.writeMessage(raw_, scan.arrival, scan.measuredAt, cdr));
        } else if (raw_ != 0) {
            check(writer.writeMessage(raw_, scan.arrival, scan.measuredAt, scan.reply));
        }
        // A scan that cannot be encoded is no error of the recording: it is missing from the
        // LaserScan channel while its raw reply stays.
        if (geometry &&
            encodeLaserScan(*geometry, scan.measuredAt, rangesOf(scan.reply, width), cdr).ok()) {
            check(writer.writeMessage(scan_, scan.arrival, scan.measuredAt, cdr));
        }
        // A recorder keeps its file durable as it goes: chunks of a quarter second.
        check(writer.keepDurable(std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                scan.arrival.time_since_epoch()))));
        // The first scan always brings a health message; after that the second is counted from the
        // last one's arrival, not on a fixed grid. At 25 ms a scan, scan 40 is due (1002.1 ms),
        // but scan 80 comes 998.25 ms after it, so the next waits for scan 81.
        if (health_ != 0 && (!lastHealth || scan.arrival - *lastHealth >= HEALTH_EVERY)) {
            lastHealth = scan.arrival;
            if (content_.layout == 1) {
                const std::string health =
                    R"({"bytes":)" + std::to_string(bytes) + R"(,"scans":)" +
                    std::to_string(i + 1) +
                    R"(,"lost_scans":0,"damaged_replies":0,"state":"streaming"})";
                check(writer.writeMessage(health_, scan.arrival, scan.arrival, health));
            } else {
                DiagnosticStatus status;
                status.name = "urg-record: sensor link";
                status.message = "streaming";
                status.values = {{"bytes", std::to_string(bytes)},
                                 {"scans", std::to_string(i + 1)}};
                if (encodeDiagnosticArray(scan.arrival, {status}, cdr).ok()) {
                    check(writer.writeMessage(health_, scan.arrival, scan.arrival, cdr));
                }
            }
        }
    }
    // Written after a failed loop too. The scan count is that of the content, and the end time is
    // a fixed text, whatever the scans' times.
    check(writer.writeMetadata(SESSION_METADATA, {{"scans", std::to_string(content_.scans.size())},
                                                  {"lost_scans", "0"},
                                                  {"ended_at", "2024-03-01T12:00:10Z"},
                                                  {"why", "duration"}}));
}

std::string RecordingWriter::write(const std::string& path) {
    McapWriterOptions options;
    options.library = LIBRARY;
    options.replaceExisting = true;
    McapResult<std::unique_ptr<McapWriter>> writer = McapWriter::create(path, options);
    // Without a writer nothing else can be tried. From here on every step runs, so the file is
    // closed even after a failure, and a failure to close counts as well.
    if (!check(writer)) {
        return error_;
    }
    // The attachments' time; without scans, the time at which a synthesized recording would begin.
    const WallTimeNs startedAt =
        content_.scans.empty() ? FIRST_ARRIVAL : content_.scans.front().arrival;
    writeHeaderParts(**writer, startedAt);
    writeScans(**writer);
    check((*writer)->close());
    return error_;
}

}  // namespace

std::string writeRecording(const std::string& path, const RecordingContent& content) {
    return RecordingWriter(content).write(path);
}

RecordingContent synthesizedRecording(const std::string& modelClass, int scans, long clockOffsetMs,
                                      const sim::Scene* scene, scip::StepValues values) {
    // The name must be one that sensorModelNamed knows, as its result is dereferenced at once.
    const sim::SensorModel model = *sim::sensorModelNamed(modelClass);
    sim::RoomScene room(model);
    sim::UnitSetup setup;
    setup.clock = sim::SensorClock(std::chrono::milliseconds(clockOffsetMs), 0);
    // The room is built in either case and seen only when no scene is given.
    sim::ScipResponder responder(model, scene ? *scene : room, setup);
    RecordingContent content;
    content.versionReply = responder.respond("VV", sim::SinceStart{0}).bytes;
    content.parameterReply = responder.respond("PP", sim::SinceStart{0}).bytes;
    content.statusReply = responder.respond("II", sim::SinceStart{0}).bytes;
    scip::ScanRequest request;
    request.values = values;
    request.startStep = model.firstStep;
    request.endStep = model.lastStep;
    content.streamCommand = scip::streamCommand(request);
    // Takes off the LF that ends the command: both the recording and the responder get it without.
    content.streamCommand.pop_back();
    content.scanInterval = model.scanPeriod();
    (void)responder.respond(content.streamCommand, sim::SinceStart{0});
    for (int i = 0; i < scans; ++i) {
        // The delay applies to this scan alone and does not add up over the scans.
        const auto late = ARRIVAL_STEP * ((i * ARRIVAL_STRIDE) % ARRIVAL_PATTERN);
        RecordedScan scan;
        // A scan without a reply still gets its record, so that index and time stay in step.
        scan.reply = responder.scanReply(i).value_or("");
        // With a 25 ms period, scan 1 arrives 25 + 1.4 = 26.4 ms after FIRST_ARRIVAL and was
        // measured at 25 - 2 = 23 ms.
        scan.arrival = FIRST_ARRIVAL + model.scanPeriod() * i + late;
        scan.measuredAt = FIRST_ARRIVAL + model.scanPeriod() * i - TRANSFER;
        content.scans.push_back(std::move(scan));
    }
    return content;
}

std::optional<RecordingContent> recordFromSensor(Sensor& sensor, int scans, std::string* error) {
    RecordingContent content;
    content.versionReply = sensor.identity().versionReply;
    content.parameterReply = sensor.identity().parameterReply;
    SensorState state;
    // The state is read before the stream starts; if that fails, start() is not called.
    if (!sensor.readState(state) || !sensor.start()) {
        *error = sensor.what();
        return std::nullopt;
    }
    content.statusReply = state.reply;
    Scan scan;
    // A failure on the way gives up the scans read so far. Nothing here stops the stream at the
    // end.
    for (int i = 0; i < scans; ++i) {
        if (!sensor.next(scan)) {
            *error = sensor.what();
            return std::nullopt;
        }
        // The clock's own tick may be coarser than a nanosecond, hence the casts.
        content.scans.push_back(
            RecordedScan{scan.reply, std::chrono::time_point_cast<nanoseconds>(scan.arrivalSystem),
                         std::chrono::time_point_cast<nanoseconds>(scan.measuredAt)});
    }
    content.streamCommand = sensor.stream().command;
    content.scanInterval = sensor.stream().scanInterval;
    return content;
}

// On a file that did not open, the first iterator already equals the end, which gives the empty
// string. Binary mode keeps the bytes from being translated.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::vector<RawMessage>> rawMessagesOf(const std::string& path, std::string* error) {
    McapResult<std::unique_ptr<McapReader>> reader = McapReader::open(path);
    if (!reader.ok()) {
        *error = reader.detail();
        return std::nullopt;
    }
    // Unknown until the channel's record has been read; messages before it are passed over. A file
    // without a raw channel thus gives an empty list, not an error.
    std::optional<std::uint16_t> raw;
    bool rawInCdr = false;
    std::vector<RawMessage> messages;
    while (true) {
        McapResult<std::optional<McapRecordView>> record = (*reader)->next();
        if (!record.ok()) {
            *error = record.detail();
            return std::nullopt;
        }
        // Stops before the summary that follows the data, where MCAP may repeat channel records. A
        // file that ends without this record ends the loop too.
        if (!*record || (*record)->opcode == mcap::DATA_END) {
            break;
        }
        if ((*record)->opcode == mcap::CHANNEL) {
            McapResult<mcap::Channel> channel = mcap::readChannel(**record);
            if (channel.ok() && channel->topic == RAW_SCAN_TOPIC) {
                raw = channel->id;
                rawInCdr = channel->messageEncoding == CDR_MESSAGE_ENCODING;
            }
        } else if ((*record)->opcode == mcap::MESSAGE) {
            McapResult<mcap::Message> message = mcap::readMessage(**record);
            if (message.ok() && raw && message->channelId == *raw) {
                // The channel's encoding decides, not a layout number: CDR is unwrapped, anything
                // else is taken as the reply itself. One reply that cannot be unwrapped fails the
                // whole reading.
                CdrResult<std::string> reply =
                    rawInCdr ? decodeRawReply(message->data.data, message->data.size)
                             : CdrResult<std::string>(message->data.text());
                if (!reply.ok()) {
                    *error = reply.detail();
                    return std::nullopt;
                }
                messages.push_back(RawMessage{*reply, message->logTimeNs, message->publishTimeNs});
            }
        }
    }
    return messages;
}

}  // namespace qrk::test

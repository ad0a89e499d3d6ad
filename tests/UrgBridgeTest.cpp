// SPDX-License-Identifier: Apache-2.0
// urg-bridge against urg-sim over real pseudo-terminals and TCP, seen
// through the protocol's own client from npm: what it advertises, every scan
// decoded, slow and stalled clients, refused requests, a lost sensor, the
// stop signals and the client limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>
#include <thread>

#include "DiagnosticArrayMessage.h"
#include "FileLines.h"
#include "LaserScanMessage.h"
#include "LaserScanSchema.h"
#include "McapReading.h"
#include "RawReplyMessage.h"
#include "RecordingLayout.h"
#include "TransformMessage.h"
#include "UrgBridgeTestSupport.h"
#include "UrgRecordTestSupport.h"

namespace qrk::test {
namespace {

// Runs the bridge as a child process on simulated sensors and compares what a client process
// reports, as JSON events, with what the simulators logged. A test starts its simulators, then the
// bridge on their device paths, then clients on the URL the bridge gives, and waits for events
// such as advertise, status or close. Scans are checked by their stamps against a simulator's
// truth log, and requests to the sensor against its command log. Without a --name, a sensor's
// serial number is its name in topics and frames.
constexpr char C270_NAME[] = "S0000030";  // the simulated C270's serial number

// The simulated classes' geometry, as their PP replies give it.
LaserScanGeometry c270Geometry(const std::string& frame) {
    // The values go into the LaserScan messages that the tests encode for themselves and compare
    // byte by byte, so each must be exact. Step 0 lies 540 * 360 / 1440 = 135 degrees from the
    // front.
    LaserScanGeometry geometry;
    geometry.stepsPerTurn = 1440;
    geometry.frontStep = 540;
    geometry.firstStep = 0;
    geometry.turnPeriod = 25ms;
    geometry.scanInterval = 25ms;
    geometry.minRangeMm = 23;
    geometry.maxRangeMm = 30000;
    geometry.frameId = frame;
    return geometry;
}

LaserScanGeometry a240Geometry(const std::string& frame) {
    LaserScanGeometry geometry;
    geometry.stepsPerTurn = 1024;
    geometry.frontStep = 384;
    geometry.firstStep = 44;
    geometry.turnPeriod = 100ms;
    geometry.scanInterval = 100ms;
    geometry.minRangeMm = 20;
    geometry.maxRangeMm = 5600;
    geometry.frameId = frame;
    return geometry;
}

// The time comes as a string: nanoseconds since 1970 are about 1.7e18, beyond the 2^53 up to which
// a JSON number read as a double is exact.
std::int64_t logTimeOf(const json& message) {
    return std::stoll(message["logTime"].get<std::string>());
}

// Joins the two halves of a ROS time into one, to compare with log times in nanoseconds.
WallTimeNs stampOf(const json& decodedScan) {
    const json& stamp = decodedScan["header"]["stamp"];
    return WallTimeNs(std::chrono::seconds(stamp["sec"].get<std::int64_t>()) +
                      std::chrono::nanoseconds(stamp["nsec"].get<std::int64_t>()));
}

// The reply a raw channel's message holds.
std::string rawReplyOf(const json& message) {
    // Works on the payload's bytes, not on the client's decoding. A payload that cannot be
    // unwrapped gives an empty string instead of a failure here.
    const std::string bytes = fromHex(message["hex"]);
    auto reply = decodeRawReply(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return reply.ok() ? *reply : std::string();
}

// The first match, or null. The pointer goes into `advertised`, which must stay alive and
// unchanged while it is used.
const json* channelOn(const std::vector<json>& advertised, const std::string& topic) {
    for (const json& channel : advertised) {
        if (channel["topic"] == topic) {
            return &channel;
        }
    }
    return nullptr;
}

// Two simulated sensors: a C270 on a pseudo-terminal, an A240 over TCP.
class TwoSensors : public ::testing::Test {
  protected:
    // The simulators are started as members, before this runs; a failed assertion here keeps the
    // test's body from running.
    void SetUp() override {
        ASSERT_TRUE(pty_.sim()) << pty_.simError();
        ASSERT_TRUE(tcp_.sim()) << tcp_.simError();
    }

    // Returns an empty optional on failure, with the reason already reported. An ASSERT cannot be
    // used in a function that returns a value, so each caller asserts on the result.
    std::optional<BridgeProcess> start(std::vector<std::string> arguments) {
        // The C270 comes first and the A240 second: the first --name goes to the C270, and the
        // static transforms follow the same order.
        arguments.insert(arguments.begin(), {pty_.sim()->devicePath(), tcp_.sim()->devicePath()});
        std::string error;
        auto bridge = startBridge(arguments, error);
        EXPECT_TRUE(bridge) << error;
        return bridge;
    }

    RecordingRun pty_{{"--model", "C270"}, "urg-bridge-pty"};
    RecordingRun tcp_{{"--model", "A240", "--tcp", "0"}, "urg-bridge-tcp"};
};

TEST_F(TwoSensors, AdvertisesEachSensorsChannelsWithTheRecordingsSchemas) {
    auto bridge = start({"--name", "front"});
    ASSERT_TRUE(bridge);
    // The three messages are the one on /tf_static and two on /diagnostics. All are awaited below,
    // after which the client ends by itself with status 0.
    BridgeClient client(bridge->url, {"--subscribe", "/tf_static,/diagnostics", "--messages", "3"});
    auto info = client.waitForEvent("serverInfo", 10s);
    ASSERT_TRUE(info) << client.stderrText();
    // No capabilities: the server offers nothing beyond its channels.
    EXPECT_EQ((*info)["capabilities"], json::array());
    EXPECT_EQ((*info)["name"], "urg-bridge");
    auto advertise = client.waitForEvent("advertise", 5s);
    ASSERT_TRUE(advertise);
    const std::vector<json> channels = (*advertise)["channels"];

    struct Expected {
        std::string topic, encoding, schemaName, schemaEncoding, schema;
    };
    // Only the first sensor got a name; the second goes by its serial number. There is no raw
    // channel, as --raw is not given.
    const Expected expected[] = {
        {"/tf_static", "cdr", TRANSFORM_SCHEMA_NAME, "ros2msg", transformSchemaText()},
        {"/diagnostics", "cdr", DIAGNOSTIC_ARRAY_SCHEMA_NAME, "ros2msg",
         diagnosticArraySchemaText()},
        {"/front/scan", "cdr", LASER_SCAN_SCHEMA_NAME, "ros2msg", laserScanSchemaText()},
        {"/S0000001/scan", "cdr", LASER_SCAN_SCHEMA_NAME, "ros2msg", laserScanSchemaText()},
    };
    // With the size equal and each topic found below, there can be no further channel.
    EXPECT_EQ(channels.size(), std::size(expected)) << json(channels).dump(1);
    std::set<int> ids;
    for (const Expected& want : expected) {
        SCOPED_TRACE(want.topic);
        const json* channel = channelOn(channels, want.topic);
        ASSERT_TRUE(channel);
        EXPECT_EQ((*channel)["encoding"], want.encoding);
        EXPECT_EQ((*channel)["schemaName"], want.schemaName);
        EXPECT_EQ((*channel)["schemaEncoding"], want.schemaEncoding);
        EXPECT_EQ((*channel)["schema"], want.schema);
        ids.insert((*channel)["id"].get<int>());
    }
    EXPECT_EQ(ids.size(), std::size(expected)) << "channel ids are unique";

    // The static transforms place both frames at the origin of base_link.
    auto transforms =
        client.waitFor([](const json& e) { return e.value("topic", "") == "/tf_static"; }, 5s);
    ASSERT_TRUE(transforms);
    EXPECT_EQ((*transforms)["topic"], "/tf_static");
    const json& tf = (*transforms)["decoded"]["transforms"];
    // One message carries both transforms.
    ASSERT_EQ(tf.size(), 2u);
    EXPECT_EQ(tf[0]["header"]["frame_id"], "base_link");
    EXPECT_EQ(tf[0]["child_frame_id"], "front");
    EXPECT_EQ(tf[1]["child_frame_id"], "S0000001");
    // No --pose was given, so the sensor is not turned: the identity quaternion has w = 1.
    EXPECT_EQ(tf[1]["transform"]["rotation"]["w"], 1.0);
    // Each sensor's link, as a status of its own on /diagnostics, about once a second.
    std::set<std::string> names;
    // Which sensor reports first is not fixed, so the two names are gathered in a set. The same
    // sensor twice would leave one name missing.
    for (int i = 0; i < 2; ++i) {
        auto diagnostics = client.waitFor(
            [](const json& e) { return e.value("topic", "") == "/diagnostics"; }, 5s);
        ASSERT_TRUE(diagnostics);
        const json& status = (*diagnostics)["decoded"]["status"][0];
        EXPECT_EQ(status["level"], 0);
        names.insert(status["name"].get<std::string>() + " " +
                     status["hardware_id"].get<std::string>());
    }
    // The link goes by the given name, while the hardware id stays the serial number.
    EXPECT_EQ(names, (std::set<std::string>{"urg-bridge: S0000001 link S0000001",
                                            "urg-bridge: front link S0000030"}));
    EXPECT_EQ(client.finish(5s), 0);
}

TEST_F(TwoSensors, EveryScanOfBothArrivesDecodedExactlyWithTheRecordingsLogTime) {
    // The pose is x, y, z and a turn in degrees about the vertical, for the sensor of that name;
    // the C270 keeps the default.
    auto bridge = start({"--raw", "--pose", "S0000001=0.5,-0.25,0.1,90"});
    ASSERT_TRUE(bridge);
    BridgeClient client(bridge->url, {"--seconds", "3"});
    // The comparisons below work on what the client had collected by its end.
    EXPECT_EQ(client.finish(15s), 0) << client.stderrText();
    bridge->child->terminate();

    // Holds the run by reference, since its truth log is read later.
    struct Sensor {
        std::string name;
        LaserScanGeometry geometry;
        RecordingRun& run;
        long intervalMs;
    };
    const Sensor sensors[] = {{C270_NAME, c270Geometry(C270_NAME), pty_, 25},
                              {"S0000001", a240Geometry("S0000001"), tcp_, 100}};
    for (const Sensor& sensor : sensors) {
        SCOPED_TRACE(sensor.name);
        const auto scans = client.messagesOn("/" + sensor.name + "/scan");
        const auto raws = client.messagesOn("/" + sensor.name + "/scan/scip");
        // Half of what three seconds could bring, 60 scans at 25 ms and 15 at 100 ms, which leaves
        // time for the connection to be made.
        ASSERT_GE(scans.size(), 3000u / sensor.intervalMs / 2);
        // The same scan on both channels, at the same log time: its arrival.
        // The client's subscriptions begin, and its window ends, between a
        // scan's two messages at times: only a scan at either end may lack
        // its other half.
        std::map<std::int64_t, const json*> rawAt;
        // Pointers into `raws`, which is not changed afterwards.
        for (const json& raw : raws) {
            rawAt[logTimeOf(raw)] = &raw;
        }
        std::vector<long> stamps;
        for (std::size_t i = 0; i < scans.size(); ++i) {
            const auto raw = rawAt.find(logTimeOf(scans[i]));
            if (raw == rawAt.end()) {
                // Only the first or the last scan may be without its raw reply; one in the middle
                // means a message was lost.
                EXPECT_TRUE(i == 0 || i + 1 == scans.size()) << "scan " << i << " has no raw reply";
                continue;
            }
            auto sent = decodeScanReply(rawReplyOf(*raw->second));
            ASSERT_TRUE(sent);
            // Only scans seen on both channels count for the comparison with the truth log.
            stamps.push_back(sent->stampMs);
            const WallTimeNs taken = stampOf(scans[i]["decoded"]);
            // A scan cannot have been measured after it arrived.
            EXPECT_LE(taken.time_since_epoch().count(), logTimeOf(scans[i]));
            std::vector<std::uint8_t> expected;
            // Encodes the message anew from the raw reply and the geometry, with the stamp taken
            // from the received scan. The byte comparison thus proves everything but the stamp,
            // which the check above only bounds.
            ASSERT_TRUE(encodeLaserScan(sensor.geometry, taken, sent->rangesMm, expected).ok());
            ASSERT_EQ(fromHex(scans[i]["hex"]), std::string(expected.begin(), expected.end()))
                << "scan " << i;
            EXPECT_EQ(scans[i]["decoded"]["ranges"].size(), sent->rangesMm.size());
        }
        // At most one raw reply at either end may lack its scan.
        EXPECT_LE(raws.size(), stamps.size() + 2) << "raw replies without their scan";
        // Every scan the sensor sent from the first seen to the last.
        std::vector<long> sentStamps;
        // The log also holds scans sent before the client subscribed and after it ended, so it is
        // cut to the range seen. The lists are compared in order, so a lost, doubled or swapped
        // scan shows.
        for (const TruthLine& line : readTruthLog(sensor.run.truthLog())) {
            if (line.stampMs >= stamps.front() && line.stampMs <= stamps.back()) {
                sentStamps.push_back(line.stampMs);
            }
        }
        EXPECT_EQ(stamps, sentStamps);
    }
    const auto transforms = client.messagesOn("/tf_static");
    // Sent once to the client, not repeated with the scans.
    ASSERT_EQ(transforms.size(), 1u);
    // Index 1 is the A240, the second device on the command line.
    const json& placed = transforms[0]["decoded"]["transforms"][1]["transform"];
    EXPECT_EQ(placed["translation"]["x"], 0.5);
    EXPECT_EQ(placed["translation"]["y"], -0.25);
    // A quaternion holds half the angle: for 90 degrees about the vertical, z = sin 45° and w =
    // cos 45°, both sqrt(0.5).
    EXPECT_NEAR(placed["rotation"]["z"].get<double>(), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(placed["rotation"]["w"].get<double>(), std::sqrt(0.5), 1e-12);
    // Stamped before the first scan, so that a viewer has it when scans come.
    EXPECT_LE(stampOf(transforms[0]["decoded"]["transforms"][0]),
              stampOf(client.messagesOn("/S0000001/scan").front()["decoded"]));
}

TEST_F(TwoSensors, ASensorPulledOutIsWithdrawnAndTheOtherGoesOn) {
    // A simulator of its own, since the fixture's C270 has no fault; of the fixture's two only the
    // A240 is used here.
    RecordingRun unplugged({"--model", "C270", "--fault", "unplug-after=40"}, "urg-bridge-unplug");
    ASSERT_TRUE(unplugged.sim()) << unplugged.simError();
    std::string error;
    // Names go to devices in order: "gone" to the one that is unplugged, "stays" to the A240.
    auto bridge = startBridge({unplugged.sim()->devicePath(), tcp_.sim()->devicePath(), "--name",
                               "gone", "--name", "stays"},
                              error);
    ASSERT_TRUE(bridge) << error;
    BridgeClient client(bridge->url, {"--subscribe", "/diagnostics,/stays/scan"});
    // A status event is the server's own notice to the client, apart from the messages on
    // /diagnostics.
    auto lost = client.waitFor([](const json& e) { return e.value("event", "") == "status"; }, 10s);
    ASSERT_TRUE(lost) << client.stderrText();
    // Level 2 is an error in the protocol's status messages; 1 is a warning.
    EXPECT_EQ((*lost)["level"], 2);
    const std::string text = (*lost)["message"];
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the prefix. The tests below use the same form.
    EXPECT_EQ(text.rfind("gone is lost: ", 0), 0u) << text;
    EXPECT_NE(text.find(unplugged.sim()->devicePath()), std::string::npos) << text;
    auto unadvertise = client.waitForEvent("unadvertise", 2s);
    ASSERT_TRUE(unadvertise);
    // The unadvertise event carries ids alone, so the topics behind them are looked up in the
    // first advertise event.
    const json advertised = client.eventsOf("advertise").front()["channels"];
    std::set<int> goneIds;
    for (const json& channel : advertised) {
        if (channel["topic"].get<std::string>().rfind("/gone/", 0) == 0) {
            goneIds.insert(channel["id"].get<int>());
        }
    }
    EXPECT_EQ((*unadvertise)["ids"].get<std::set<int>>(), goneIds);
    // Just /gone/scan, as there is no --raw. The shared /diagnostics must not be among the
    // withdrawn ids.
    EXPECT_EQ(goneIds.size(), 1u);
    // Its last status on /diagnostics says so, with the library's text.
    bool errorSeen = false;
    // The sensors take turns on this channel, so the status is picked by its name.
    for (const json& message : client.messagesOn("/diagnostics")) {
        const json& status = message["decoded"]["status"][0];
        if (status["name"] == "urg-bridge: gone link" && status["level"] == 2) {
            errorSeen = true;
            // The same cause must stand behind both prefixes: "gone is lost: X" to the client and
            // "link lost: X" on the channel.
            EXPECT_EQ("link lost: " + text.substr(std::string("gone is lost: ").size()),
                      status["message"]);
        }
    }
    EXPECT_TRUE(errorSeen);
    // The other sensor's scans keep coming.
    const std::size_t before = client.messagesOn("/stays/scan").size();
    ASSERT_TRUE(
        client.waitFor([](const json& e) { return e.value("topic", "") == "/stays/scan"; }, 3s));
    ASSERT_TRUE(
        client.waitFor([](const json& e) { return e.value("topic", "") == "/stays/scan"; }, 3s));
    EXPECT_GT(client.messagesOn("/stays/scan").size(), before);
    // With the last sensor gone, the bridge ends: status 3, the client closed.
    tcp_.sim()->stop();
    // The simulator's end takes the last sensor away. Waiting for the exit first also means that
    // the bridge has written all its output before it is read below.
    EXPECT_EQ(bridge->child->waitForExit(10s), 3) << bridge->child->stderrText();
    EXPECT_TRUE(client.waitForEvent("close", 5s));
    const std::string said = bridge->child->stderrText();
    EXPECT_NE(said.find("urg-bridge: gone is lost, its channels withdrawn: "), std::string::npos)
        << said;
    EXPECT_NE(said.find("urg-bridge: every sensor is lost: stopping"), std::string::npos) << said;
}

// A sensor that falls silent is waited for, not given up: its channels stay,
// /diagnostics says it sends no scans (an error, with the library's text,
// then on each second), and the bridge serves on.
TEST(UrgBridgeSilentSensor, KeepsItsChannelsAndSaysSoOnTheDiagnostics) {
    // Unlike unplug-after, this fault leaves the device in place: the scans just stop.
    RecordingRun quiet({"--model", "C270", "--fault", "silent-after=20"}, "urg-bridge-silent");
    ASSERT_TRUE(quiet.sim()) << quiet.simError();
    std::string error;
    auto bridge = startBridge({quiet.sim()->devicePath(), "--name", "quiet"}, error);
    ASSERT_TRUE(bridge) << error;
    BridgeClient client(bridge->url, {"--subscribe", "/diagnostics,/quiet/scan"});
    // Returns a reference into the event, which must outlive it.
    const auto statusOf = [](const json& event) -> const json& {
        return event["decoded"]["status"][0];
    };
    // The topic is tested first: other events have no decoded status to look into, and value()
    // gives a default where an event has no topic.
    const auto silentStatus = [&](const json& event) {
        return event.value("topic", "") == "/diagnostics" && statusOf(event)["level"] == 2;
    };
    auto said = client.waitFor(silentStatus, 10s);
    ASSERT_TRUE(said) << client.stderrText();
    // The level alone could come from another error, so the text is checked as well.
    const std::string message = statusOf(*said)["message"];
    EXPECT_EQ(message.rfind("no more scans: ", 0), 0u) << message;
    // The next second's status says the same: still silent, still served.
    ASSERT_TRUE(client.waitFor(silentStatus, 3s)) << client.stderrText();
    // Where a lost sensor's channels are withdrawn, here the client must have seen nothing of the
    // kind.
    EXPECT_TRUE(client.eventsOf("unadvertise").empty());
    EXPECT_TRUE(bridge->child->running());
    const std::string stderrText = bridge->child->stderrText();
    EXPECT_NE(stderrText.find("urg-bridge: quiet: "), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find("; its channels kept"), std::string::npos) << stderrText;
    // The wording for a lost sensor must not appear for a silent one.
    EXPECT_EQ(stderrText.find("is lost"), std::string::npos) << stderrText;
}

// With --intensity each LaserScan carries the readings' intensities as the
// scene gives them (the marker stands out, the wall straight ahead does
// not); a sensor of the class that has none is never asked, and the bridge
// ends its start in one line.
TEST(UrgBridgeIntensity, FillsTheLaserScansOrRefusesASensorWithout) {
    RecordingRun marked({"--model", "C270", "--scene", "reflectors"}, "urg-bridge-intensity");
    ASSERT_TRUE(marked.sim()) << marked.simError();
    std::string error;
    auto bridge =
        startBridge({marked.sim()->devicePath(), "--name", "marked", "--intensity"}, error);
    ASSERT_TRUE(bridge) << error;
    // The client ends by itself after five scans, so all of them are there once finish() returns.
    BridgeClient client(bridge->url, {"--subscribe", "/marked/scan", "--messages", "5"});
    EXPECT_EQ(client.finish(10s), 0) << client.stderrText();
    const auto scans = client.messagesOn("/marked/scan");
    ASSERT_EQ(scans.size(), 5u);
    for (const json& scan : scans) {
        // A typed array comes as an object keyed by index.
        const json& decoded = scan["decoded"]["intensities"];
        std::vector<double> intensities;
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            intensities.push_back(decoded[std::to_string(i)].get<double>());
        }
        // One intensity for each range, so that an index means the same direction in both lists.
        ASSERT_EQ(intensities.size(), scan["decoded"]["ranges"].size());
        // Exact comparison is sound here: whole numbers of this size pass through a float
        // unchanged.
        EXPECT_EQ(std::count(intensities.begin(), intensities.end(), 12000.0), 15);
        // The front step is 540 and the field begins at step 0, so the reading straight ahead has
        // index 540.
        EXPECT_EQ(intensities[540], 1000.0) << "the front wall, straight ahead";
    }
    // The bridge and the simulator are ended before the command log is read.
    bridge->child->terminate();
    marked.sim()->stop();
    const std::vector<std::string> commands = readLines(marked.commandLog());
    // The command reads ME, from step 0000 to 1080, cluster 01, no scans skipped (0), no limit on
    // their number (00).
    EXPECT_NE(std::find(commands.begin(), commands.end(), "ME0000108001000"), commands.end());

    RecordingRun plain({"--model", "A240"}, "urg-bridge-no-intensity");
    ASSERT_TRUE(plain.sim()) << plain.simError();
    // The bridge must fail to start, with its reason in `error`; no client is needed.
    auto refused = startBridge({plain.sim()->devicePath(), "--intensity"}, error);
    EXPECT_FALSE(refused);
    EXPECT_NE(error.find("this sensor sends no intensity"), std::string::npos) << error;
    plain.sim()->stop();
    // Neither the stream with intensities (ME) nor the single scan with them (GE) may have been
    // sent, so the refusal cannot rest on the sensor's answer to one.
    for (const std::string& command : readLines(plain.commandLog())) {
        EXPECT_NE(command.rfind("ME", 0), 0u) << command;
        EXPECT_NE(command.rfind("GE", 0), 0u) << command;
    }
}

// One C270 on a pseudo-terminal, with its command log.
class OneSensor : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sensor_.sim()) << sensor_.simError(); }

    std::optional<BridgeProcess> start(std::vector<std::string> arguments) {
        // The device path goes before the test's options.
        arguments.insert(arguments.begin(), sensor_.sim()->devicePath());
        std::string error;
        auto bridge = startBridge(arguments, error);
        EXPECT_TRUE(bridge) << error;
        return bridge;
    }

    RecordingRun sensor_{{"--model", "C270"}, "urg-bridge"};
};

TEST_F(OneSensor, EachStopSignalEndsTheStreamWithQtAndClosesEveryClient) {
    // One simulator serves the three bridges in turn, so each must leave the sensor in a state
    // from which the next can start it.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        auto bridge = start({});
        ASSERT_TRUE(bridge);
        BridgeClient first(bridge->url, {"--quiet-messages"});
        BridgeClient second(bridge->url, {"--quiet-messages"});
        // Both clients must have had a message before the signal, so that it meets a running
        // stream.
        ASSERT_TRUE(first.waitForEvent("message", 10s));
        ASSERT_TRUE(second.waitForEvent("message", 10s));
        ASSERT_EQ(kill(bridge->child->pid(), signal), 0);
        // A stop by signal is a regular end, hence status 0.
        EXPECT_EQ(bridge->child->waitForExit(5s), 0) << bridge->child->stderrText();
        for (BridgeClient* client : {&first, &second}) {
            auto close = client->waitForEvent("close", 5s);
            ASSERT_TRUE(close);
            EXPECT_EQ((*close)["code"], 1001);  // going away
        }
        const auto commands = readLines(sensor_.commandLog());
        ASSERT_FALSE(commands.empty());
        // Read after the bridge has exited, so nothing can follow: the last command must be the
        // one that stops the stream.
        EXPECT_EQ(commands.back(), "QT");
    }
}

TEST_F(OneSensor, RefusesEveryRequestButSubscriptionsAndGoesOn) {
    auto bridge = start({});
    ASSERT_TRUE(bridge);
    // Four texts, a binary message and the three requests of --try-publish make eight refusals.
    // The texts are a bad op, no JSON, and two valid requests with ids that do not exist.
    BridgeClient client(
        bridge->url,
        {"--quiet-messages", "--send", R"({"op":"dance"})", "--send", "not json", "--send",
         R"({"op":"subscribe","subscriptions":[{"id":5,"channelId":999}]})", "--send",
         R"({"op":"unsubscribe","subscriptionIds":[77]})", "--send-binary", "--try-publish"});
    std::vector<std::string> texts;
    // Each refusal comes as a status of its own, at level 2, without closing the connection.
    for (int i = 0; i < 8; ++i) {
        auto status = client.waitForEvent("status", 5s);
        ASSERT_TRUE(status) << "status " << i << "; " << client.stderrText();
        EXPECT_EQ((*status)["level"], 2);
        texts.push_back((*status)["message"]);
    }
    const std::vector<std::string> expected = {
        R"(unknown op "dance")",
        R"(a client message that is no JSON object: "not json")",
        "subscribe: no channel 999",
        "unsubscribe: no subscription 77",
        "binary messages are not taken: this server is read-only (capabilities [])",
        R"(op "advertise" is not served: this server is read-only (capabilities []))",
        R"(op "getParameters" is not served: this server is read-only (capabilities []))",
        R"(op "fetchAsset" is not served: this server is read-only (capabilities []))",
    };
    // The order counts too: the answers must come in the order of the requests.
    EXPECT_EQ(texts, expected);
    // The connection stays, and its scans come.
    ASSERT_TRUE(client.waitFor(
        [](const json& e) {
            return e.value("topic", "") == std::string("/") + C270_NAME + "/scan";
        },
        5s));
    EXPECT_TRUE(client.eventsOf("close").empty());
}

TEST_F(OneSensor, DropsAClientWhoseMessageIsOverTheLimitAndServesTheOthers) {
    auto bridge = start({});
    ASSERT_TRUE(bridge);
    BridgeClient other(bridge->url, {"--quiet-messages"});
    ASSERT_TRUE(other.waitForEvent("serverInfo", 10s));
    // The request itself is valid and subscribes to nothing, so only its size can be the reason.
    // The padding alone is 65536 bytes, and the JSON around it takes the message over the limit.
    const std::string big =
        R"({"op":"subscribe","subscriptions":[],"pad":")" + std::string(64 * 1024, 'x') + "\"}";
    BridgeClient sender(bridge->url, {"--quiet-messages", "--send", big});
    auto closed = sender.waitForEvent("close", 10s);
    ASSERT_TRUE(closed) << sender.stderrText();
    // Message too big, or cut off before the close frame came through.
    EXPECT_TRUE((*closed)["code"] == 1009 || (*closed)["code"] == 1006) << *closed;
    EXPECT_NE(bridge->child->stderrText().find("dropped: it sent a message over 65536 bytes"),
              std::string::npos)
        << bridge->child->stderrText();
    // Counted after the sender was dropped, so that the wait below shows scans still reaching the
    // other client.
    const std::size_t before = other.messagesOn(std::string("/") + C270_NAME + "/scan").size();
    ASSERT_TRUE(other.waitFor(
        [](const json& e) {
            return e.value("topic", "") == std::string("/") + C270_NAME + "/scan";
        },
        3s));
    EXPECT_GE(other.messagesOn(std::string("/") + C270_NAME + "/scan").size(), before);
}

TEST_F(OneSensor, NamesAnAddressOtherMachinesReachInAWarning) {
    // Port 0 lets the system choose a free one; the bridge gives it in its URL, from which it is
    // taken below.
    auto bridge = start({"--listen", "0.0.0.0:0"});
    ASSERT_TRUE(bridge);
    const std::string port = bridge->url.substr(bridge->url.rfind(':') + 1);
    EXPECT_EQ(bridge->url, "ws://0.0.0.0:" + port);
    BridgeClient client("ws://127.0.0.1:" + port, {"--messages", "1", "--quiet-messages"});
    EXPECT_TRUE(client.waitForEvent("message", 10s));
    EXPECT_NE(bridge->child->stderrText().find("urg-bridge: warning: listening on 0.0.0.0:" + port +
                                               ", which other machines can reach: the protocol "
                                               "has no authentication"),
              std::string::npos)
        << bridge->child->stderrText();

    // On loopback, as by default, there is nothing to warn of.
    EXPECT_EQ(bridge->child->terminate(), 0);
    // The first bridge has ended by now, so the sensor is free for this one.
    auto quiet = start({});
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->url.rfind("ws://127.0.0.1:", 0), 0u) << quiet->url;
    BridgeClient other(quiet->url, {"--messages", "1", "--quiet-messages"});
    EXPECT_TRUE(other.waitForEvent("message", 10s));
    EXPECT_EQ(quiet->child->stderrText().find("warning"), std::string::npos)
        << quiet->child->stderrText();
}

TEST_F(OneSensor, RefusesAClientBeyondTheLimitAndAnUnknownSubprotocol) {
    auto bridge = start({"--max-clients", "2"});
    ASSERT_TRUE(bridge);
    // Held by a pointer so that the test can end this client, and free its place, before the
    // test's own end.
    auto first =
        std::make_unique<BridgeClient>(bridge->url, std::vector<std::string>{"--quiet-messages"});
    BridgeClient second(bridge->url, {"--quiet-messages"});
    // Both places must be taken before the third client comes; otherwise it could get in ahead of
    // one of them.
    ASSERT_TRUE(first->waitForEvent("serverInfo", 10s));
    ASSERT_TRUE(second.waitForEvent("serverInfo", 10s));
    BridgeClient third(bridge->url, {});
    auto refused = third.waitForEvent("refused", 10s);
    ASSERT_TRUE(refused) << third.stderrText();
    // The refusal comes as an HTTP answer to the handshake, so the third client never has an open
    // connection.
    EXPECT_EQ((*refused)["status"], 503);

    BridgeClient stranger(bridge->url, {"--protocols", "chat.v2"});
    refused = stranger.waitForEvent("refused", 10s);
    ASSERT_TRUE(refused) << stranger.stderrText();
    // Both places are still taken here, yet the answer is 400 and not 503: the subprotocol is
    // looked at before the limit.
    EXPECT_EQ((*refused)["status"], 400);

    // A place that is given up is taken again, under either name of the protocol.
    first.reset();
    std::optional<json> opened;
    // The bridge may notice only after a while that the first client has gone, so a refused
    // attempt is made again, up to 20 times. Each attempt's client ends with its round and holds
    // no place.
    for (int attempt = 0; attempt < 20 && !opened; ++attempt) {
        BridgeClient sdk(bridge->url, {"--protocols", "foxglove.sdk.v1", "--messages", "1"});
        auto event = sdk.waitFor(
            [](const json& e) { return e["event"] == "open" || e["event"] == "refused"; }, 10s);
        ASSERT_TRUE(event);
        if ((*event)["event"] == "open") {
            opened = event;
        }
    }
    ASSERT_TRUE(opened);
    // The server must answer with the name the client offered.
    EXPECT_EQ((*opened)["protocol"], "foxglove.sdk.v1");
    const std::string said = bridge->child->stderrText();
    EXPECT_NE(said.find("refused (HTTP 503): Too many clients"), std::string::npos) << said;
    EXPECT_NE(said.find("refused (HTTP 400): Unsupported subprotocol"), std::string::npos) << said;
}

// A client that stops reading while another reads everything: the reader
// loses nothing, the slow one is told and loses its oldest messages, and
// one that stays stalled is dropped; the bridge's memory stays flat.
TEST(UrgBridgeSlowClient, IsToldThenDroppedWhileTheReaderLosesNothing) {
    // The finest class, raw replies too: many bytes a second, so that the
    // kernel's buffers fill within a second.
    RecordingRun sensor({"--model", "C270F"}, "urg-bridge-slow");
    ASSERT_TRUE(sensor.sim()) << sensor.simError();
    std::string error;
    // A queue of 16 messages and an idle timeout of 8 s bring both limits within reach of the
    // stalls below.
    auto bridge = startBridge({sensor.sim()->devicePath(), "--name", "fine", "--raw",
                               "--queue-messages", "16", "--idle-timeout", "8"},
                              error);
    ASSERT_TRUE(bridge) << error;
    BridgeClient reader(bridge->url, {"--subscribe", "/fine/scan/scip", "--seconds", "15"});
    // The first stall, 0.5 to 3 s, is long enough to lose messages, and the client then reads
    // again and can be told. The second, 4 to 16 s, outlasts the idle timeout, so the client is
    // dropped in the middle of it.
    BridgeClient slow(bridge->url, {"--no-decode", "--stall", "500-3000", "--stall", "4000-16000"});
    ASSERT_TRUE(reader.waitForEvent("open", 10s));
    ASSERT_TRUE(slow.waitForEvent("resumed", 10s));
    // The notice can be read only once the client has resumed, hence the wait for that event
    // first.
    auto told = slow.waitForEvent("status", 3s);
    ASSERT_TRUE(told) << "the slow client was not told";
    // A warning, not an error: the connection goes on with its oldest messages missing.
    EXPECT_EQ((*told)["level"], 1);
    EXPECT_EQ((*told)["message"], "Send buffer limit reached");
    // Stalled for good from 4 s on: the queue is full by 6 s; the memory
    // stays where it is until the client is dropped (by 12 s).
    ASSERT_TRUE(slow.waitForEvent("stalled", 3s));
    std::this_thread::sleep_for(2s);
    // About 6 s on the client's clock; the second reading follows at about 10 s, still before the
    // drop. Between them the bridge goes on taking in scans for a client that takes none.
    const long fullKib = residentKib(bridge->child->pid());
    std::this_thread::sleep_for(4s);
    const long laterKib = residentKib(bridge->child->pid());
    // A reading of 0 would make the comparison below worthless.
    EXPECT_GT(fullKib, 0);
#ifndef __SANITIZE_ADDRESS__
    // Allows 2 MiB of growth over the four seconds; a queue without a bound would go on growing
    // with every scan.
    EXPECT_LT(laterKib - fullKib, 2048) << fullKib << " KiB, then " << laterKib << " KiB";
#else
    // AddressSanitizer holds freed memory back in its quarantine: the
    // resident set grows whatever the bridge keeps.
    (void)laterKib;
#endif

    // The reader's 15 s end normally, although the slow client was dropped meanwhile.
    EXPECT_EQ(reader.finish(20s), 0);
    auto closed = slow.waitForEvent("close", 10s);
    ASSERT_TRUE(closed) << slow.stderrText() << "\n" << bridge->child->stderrText();
    const std::string said = bridge->child->stderrText();
    EXPECT_NE(said.find("falls behind: its oldest messages are dropped"), std::string::npos)
        << said;
    // The 8000 ms are the --idle-timeout of 8 given above.
    EXPECT_NE(said.find("dropped: it did not read or answer a ping for 8000 ms"), std::string::npos)
        << said;

    // The reader got every scan from its first to its last.
    std::vector<long> stamps;
    // The reader takes the raw channel, so each message gives the sensor's own stamp.
    for (const json& message : reader.messagesOn("/fine/scan/scip")) {
        auto sent = decodeScanReply(rawReplyOf(message));
        ASSERT_TRUE(sent);
        stamps.push_back(sent->stampMs);
    }
    // Makes sure that the comparison below covers a long run and not a few scans.
    ASSERT_GT(stamps.size(), 400u);
    std::vector<long> sentStamps;
    // The log is cut to the span the reader saw; any scan missing within it makes the lists
    // differ.
    for (const TruthLine& line : readTruthLog(sensor.truthLog())) {
        if (line.stampMs >= stamps.front() && line.stampMs <= stamps.back()) {
            sentStamps.push_back(line.stampMs);
        }
    }
    EXPECT_EQ(stamps, sentStamps);
    // The slow one lost some.
    EXPECT_LT(slow.messagesOn("/fine/scan").size(), reader.messagesOn("/fine/scan/scip").size());
    bridge->child->terminate();
}

}  // namespace
}  // namespace qrk::test

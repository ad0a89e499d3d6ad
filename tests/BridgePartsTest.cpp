// SPDX-License-Identifier: Apache-2.0
// urg-bridge's parts without a network: a client's send queue and its drop
// notice, the protocol's texts both ways, and the command line.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "BridgeOptions.h"
#include "ProtocolText.h"
#include "SendQueue.h"

namespace qrk::bridge {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Checks the bridge's parts by calling them directly: the send queue is filled and drained by
// hand, the drop notice gets made-up points in time, and the protocol and command-line functions
// get texts whose results are compared. The queue's table marks each payload with its own fill
// byte, so the bytes that come out tell which messages were kept and in what order. The tables run
// in loops with EXPECT checks, so one failing case does not hide those after it.
SharedPayload payloadOfSize(std::size_t size, std::uint8_t fill) {
    return std::make_shared<const std::vector<std::uint8_t>>(size, fill);
}

// The fill bytes of what a queue holds, oldest first.
std::vector<int> fillsOf(SendQueue& queue) {
    std::vector<int> fills;
    while (!queue.empty()) {
        // front() needs a payload of at least one byte, which the table's sizes all have. Popping
        // empties the queue, so whatever a test wants to know about its contents it must ask
        // before this.
        fills.push_back(queue.popData().payload->front());
    }
    return fills;
}

TEST(SendQueue, DropsTheOldestDataToStayWithinItsBounds) {
    struct Case {
        const char* name;
        // In braces: the bound on data bytes, the bound on data messages, and the bound on control
        // messages waiting. The table pushes data only, so the third plays no part in it.
        SendQueueLimits limits;
        std::vector<std::size_t> payloadSizes;  // pushed in order, fill = index
        std::vector<int> kept;
        // Always the number pushed less the number kept: "by count" pushes 5, keeps 3 and so
        // counts 2.
        std::uint64_t dropped;
    };
    // A message counts with its header, and the oldest go until the rest fits. In "a big one
    // pushes out several", three messages of 113 make 339 of 400 bytes; the fourth adds 263 for
    // 602, so one drop leaves 489, still too much, and a second leaves 376. In the last case 513
    // bytes are over the bound of 100 even alone, but the newest message is kept, so that a client
    // with a small bound still gets data.
    const Case cases[] = {
        {"within both bounds", {1000, 4, 8}, {100, 100, 100}, {0, 1, 2}, 0},
        {"by count", {100000, 3, 8}, {10, 10, 10, 10, 10}, {2, 3, 4}, 2},
        // 13 bytes of header each: 113 a message, 300 hold two.
        {"by bytes", {300, 100, 8}, {100, 100, 100, 100}, {2, 3}, 2},
        {"a big one pushes out several", {400, 100, 8}, {100, 100, 100, 250}, {2, 3}, 2},
        {"the newest stays even when alone over the bound", {100, 100, 8}, {50, 500}, {1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendQueue queue(c.limits);
        for (std::size_t i = 0; i < c.payloadSizes.size(); ++i) {
            queue.pushData(
                {dataHeader(1, 0), payloadOfSize(c.payloadSizes[i], static_cast<std::uint8_t>(i))});
            // The count must hold after each push, not only at the end. The byte bound is not
            // checked here, because a single message larger than it may stay.
            EXPECT_LE(queue.dataMessages(), c.limits.dataMessages);
        }
        EXPECT_EQ(queue.droppedTotal(), c.dropped);
        EXPECT_EQ(fillsOf(queue), c.kept);
        // Draining must take off exactly what pushing added, headers included. A remainder would
        // use up part of the byte bound for good and cause drops too early.
        EXPECT_EQ(queue.dataBytes(), 0u);
    }
}

TEST(SendQueue, ControlMessagesGoFirstAndAreNeverDropped) {
    // Room for 1000 data bytes, one data message and two control messages, so the third control
    // message below is the first one over.
    SendQueue queue({1000, 1, 2});
    // The data goes in before the control messages, so a queue that only kept the order of arrival
    // would show.
    queue.pushData({dataHeader(1, 0), payloadOfSize(10, 7)});
    EXPECT_TRUE(queue.pushControl("a"));
    EXPECT_TRUE(queue.pushControl("b"));
    // Full: refused, so that the caller closes the client instead.
    EXPECT_FALSE(queue.pushControl("c"));
    ASSERT_TRUE(queue.hasControl());
    EXPECT_EQ(queue.popControl(), "a");
    EXPECT_EQ(queue.popControl(), "b");
    EXPECT_FALSE(queue.hasControl());
    // The data message is still waiting after the control messages have gone, so the queue as a
    // whole is not empty yet.
    EXPECT_FALSE(queue.empty());
    // clearData() must reset the byte count along with the messages, or later data would be
    // measured against bytes no longer held.
    queue.clearData();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.dataBytes(), 0u);
}

TEST(SendQueue, DataHeaderIsTheOpcodeTheSubscriptionAndTheLogTimeLittleEndian) {
    // The bytes of both numbers are chosen so that, after the opcode, each byte of the header
    // equals its own position: 0x01 to 0x04 for the subscription and 0x05 to 0x0c for the time,
    // lowest byte first. A swapped order or a shifted field shows at once.
    const DataHeader header = dataHeader(0x04030201u, 0x0c0b0a0908070605ull);
    const DataHeader expected = {0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c};
    EXPECT_EQ(header, expected);
}

TEST(DropNotice, TellsAtTheFirstDropThenAtMostEveryInterval) {
    DropNotice notice;
    // No real time passes: due() is told the time, so the test can stand exactly on the edge of
    // the interval.
    const DropNotice::Clock::time_point start{};
    EXPECT_TRUE(notice.due(start + 10s));
    EXPECT_FALSE(notice.due(start + 10s));
    // The refused calls must not restart the interval; otherwise a client that drops steadily
    // would get no second notice. One millisecond short is still too early, the full interval is
    // enough.
    EXPECT_FALSE(notice.due(start + 10s + DropNotice::INTERVAL - 1ms));
    EXPECT_TRUE(notice.due(start + 10s + DropNotice::INTERVAL));
    // The next interval runs from the notice just given, not from the first one.
    EXPECT_FALSE(notice.due(start + 10s + DropNotice::INTERVAL + 1s));
}

TEST(ProtocolText, ReadsSubscriptionsAndRefusesEverythingElse) {
    using Kind = ClientRequest::Kind;
    struct Case {
        const char* text;
        Kind kind;
        std::string error;  // for Refused
    };
    // Ids must be whole numbers that fit 32 bits: -1, 1.5 and 4294967296, one past the highest,
    // are refused. An op the protocol knows but this server lacks gets another text than an
    // unknown one. Bytes that are not UTF-8 are quoted as U+FFFD, one for each of the two here, so
    // the error text is valid UTF-8 itself.
    const Case cases[] = {
        {R"({"op":"subscribe","subscriptions":[{"id":0,"channelId":3},{"id":1,"channelId":4}]})",
         Kind::Subscribe, ""},
        {R"({"op":"unsubscribe","subscriptionIds":[0,1]})", Kind::Unsubscribe, ""},
        {R"({"op":"subscribe","subscriptions":[{"id":-1,"channelId":3}]})", Kind::Refused,
         "subscribe: a subscription without an \"id\" and a \"channelId\" from 0 to 4294967295"},
        {R"({"op":"subscribe","subscriptions":[{"id":4294967296,"channelId":3}]})", Kind::Refused,
         "subscribe: a subscription without an \"id\" and a \"channelId\" from 0 to 4294967295"},
        {R"({"op":"subscribe","subscriptions":[{"id":1.5,"channelId":3}]})", Kind::Refused,
         "subscribe: a subscription without an \"id\" and a \"channelId\" from 0 to 4294967295"},
        {R"({"op":"subscribe","subscriptions":{"id":1}})", Kind::Refused,
         "subscribe without a \"subscriptions\" array"},
        {R"({"op":"subscribe","subscriptions":[7]})", Kind::Refused,
         "subscribe: a subscription that is no object"},
        {R"({"op":"unsubscribe","subscriptionIds":["a"]})", Kind::Refused,
         "unsubscribe: a subscription id that is no number from 0 to 4294967295"},
        {R"({"op":"unsubscribe"})", Kind::Refused,
         "unsubscribe without a \"subscriptionIds\" array"},
        {R"({"op":"publish"})", Kind::Refused, "unknown op \"publish\""},
        {R"({"op":"callService"})", Kind::Refused,
         "op \"callService\" is not served: this server is read-only (capabilities [])"},
        {R"({"op":"subscribeConnectionGraph"})", Kind::Refused,
         "op \"subscribeConnectionGraph\" is not served: this server is read-only (capabilities "
         "[])"},
        {R"({"op":7})", Kind::Refused, "a client message without an \"op\": \"{\\\"op\\\":7}\""},
        {"[1,2]", Kind::Refused, "a client message that is no JSON object: \"[1,2]\""},
        {"\xff\xfe", Kind::Refused,
         "a client message that is no JSON object: \"\xef\xbf\xbd\xef\xbf\xbd\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ClientRequest request = readClientText(c.text);
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.error, c.error);
    }
    // The loop compares only the kind and the error. The ids read are checked here on the first
    // two cases, so these must stay first in the table.
    const ClientRequest subscribe = readClientText(cases[0].text);
    ASSERT_EQ(subscribe.subscriptions.size(), 2u);
    EXPECT_EQ(subscribe.subscriptions[1].id, 1u);
    EXPECT_EQ(subscribe.subscriptions[1].channelId, 4u);
    EXPECT_EQ(readClientText(cases[1].text).subscriptionIds, (std::vector<std::uint32_t>{0, 1}));
}

TEST(ProtocolText, AnErrorQuotesALongMessageCutShort) {
    // Ten thousand letters are no JSON, so the message is refused and quoted; the quote must not
    // grow with what a client sends.
    const std::string text(10000, 'x');
    const std::string error = readClientText(text).error;
    EXPECT_LT(error.size(), 200u);
    EXPECT_NE(error.find("xxx...\""), std::string::npos) << error;
}

TEST(ProtocolText, ChoosesTheFirstSubprotocolItSpeaks) {
    // The client's order decides: with both names offered, the one listed first is taken. Spaces
    // around a name do not count, and an empty result means that no offered name fits, which
    // includes an empty offer and bare commas.
    const std::pair<const char*, const char*> cases[] = {
        {"foxglove.websocket.v1", "foxglove.websocket.v1"},
        {"foxglove.sdk.v1, foxglove.websocket.v1", "foxglove.sdk.v1"},
        {"chat,  foxglove.websocket.v1 ", "foxglove.websocket.v1"},
        {"foxglove.websocket.v2", ""},
        {"", ""},
        {",,,", ""},
    };
    for (const auto& [offered, chosen] : cases) {
        EXPECT_EQ(chooseSubprotocol(offered), chosen) << offered;
    }
}

TEST(ProtocolText, ServerMessagesAreTheProtocolsJson) {
    // Both sides are compared as parsed JSON, so the order of keys and the spacing are free to
    // change.
    const json info = json::parse(serverInfoText("urg-bridge", "42"));
    EXPECT_EQ(info, json::parse(R"({"op":"serverInfo","name":"urg-bridge","capabilities":[],
                                    "metadata":{},"sessionId":"42"})"));
    // The second channel has no schema encoding, and its object must then lack the
    // "schemaEncoding" key altogether, while "schemaName" and "schema" stay as empty strings.
    const json advertise = json::parse(
        advertiseText({{3, "/a/scan", "cdr", "sensor_msgs/msg/LaserScan", "float32 x\n", "ros2msg"},
                       {4, "/a/scan/scip", "scip2", "", "", ""}}));
    EXPECT_EQ(advertise, json::parse(R"({"op":"advertise","channels":[
        {"id":3,"topic":"/a/scan","encoding":"cdr","schemaName":"sensor_msgs/msg/LaserScan",
         "schema":"float32 x\n","schemaEncoding":"ros2msg"},
        {"id":4,"topic":"/a/scan/scip","encoding":"scip2","schemaName":"","schema":""}]})"));
    EXPECT_EQ(json::parse(unadvertiseText({3, 4})),
              json::parse(R"({"op":"unadvertise","channelIds":[3,4]})"));
    // A sensor's text that is no UTF-8 still makes valid JSON.
    EXPECT_EQ(json::parse(statusText(StatusLevel::Error, "S\xff lost"))["message"],
              "S\xef\xbf\xbd lost");
}

TEST(BridgeCommandLine, ReadsTheSensorsAndTheirPlaces) {
    // Options and devices are mixed on purpose: the devices keep their order wherever they stand.
    // A pose's second number is read as yM, the fourth as yawDeg and the sixth as rollDeg, so
    // "front=0.2,-1,0.5,90" gives -1 and 90. The brackets around the IPv6 address are taken off,
    // and port 0, which lets the system choose one, is accepted for listening.
    const BridgeCommand command = parseCommandLine(
        {"--listen", "[::1]:0", "--name", "front", "/dev/ttyACM0", "192.168.0.10:10940", "--pose",
         "front=0.2,-1,0.5,90", "--pose", "rear=0,0,0,10,20,30", "--frame", "robot", "--raw",
         "--max-clients", "2", "--queue-messages", "16", "--idle-timeout", "2.5"},
        nullptr);
    ASSERT_EQ(command.action, BridgeCommand::Action::Serve) << command.error;
    const BridgeOptions& options = command.options;
    EXPECT_EQ(options.devices, (std::vector<std::string>{"/dev/ttyACM0", "192.168.0.10:10940"}));
    EXPECT_EQ(options.names, (std::vector<std::string>{"front"}));
    EXPECT_EQ(options.listen.address, "::1");
    EXPECT_EQ(options.listen.port, 0);
    ASSERT_EQ(options.poses.size(), 2u);
    EXPECT_EQ(options.poses[0].yM, -1);
    EXPECT_EQ(options.poses[0].yawDeg, 90);
    EXPECT_EQ(options.poses[1].rollDeg, 30);
    EXPECT_EQ(options.parentFrame, "robot");
    EXPECT_TRUE(options.rawChannel);
    EXPECT_EQ(options.limits.maxClients, 2u);
    EXPECT_EQ(options.limits.queue.dataMessages, 16u);
    EXPECT_EQ(options.limits.idleTimeout, 2500ms);

    // The second argument is a device to use when the command line names none; when it is null
    // too, /dev/ttyACM0 is used.
    const BridgeCommand defaults = parseCommandLine({}, "/dev/ttyUSB3");
    ASSERT_EQ(defaults.action, BridgeCommand::Action::Serve);
    EXPECT_EQ(defaults.options.devices, (std::vector<std::string>{"/dev/ttyUSB3"}));
    EXPECT_EQ(defaults.options.listen.address, "127.0.0.1");
    EXPECT_EQ(defaults.options.listen.port, 8765);
    EXPECT_EQ(defaults.options.parentFrame, "base_link");
    EXPECT_EQ(parseCommandLine({}, nullptr).options.devices,
              (std::vector<std::string>{"/dev/ttyACM0"}));
}

TEST(BridgeCommandLine, RefusesWhatItCannotServeWithOneLine) {
    // Among these are a port one past 65535, an IPv6 address without brackets, poses of two and of
    // five numbers, a number that is not finite, and two names for a single device.
    const std::vector<std::vector<std::string>> cases = {
        {"--listen", "8765"},
        {"--listen", "1.2.3:8765"},
        {"--listen", "::1:8765"},
        {"--listen", "127.0.0.1:65536"},
        {"--listen", "example.com:8765"},
        {"--name", "9lives"},
        {"--name", "a/b"},
        {"--name", std::string(65, 'a')},
        {"--name", "a", "--name", "b", "/dev/ttyACM0"},
        {"--pose", "front"},
        {"--pose", "front=1,2"},
        {"--pose", "front=1,2,3,4,5"},
        {"--pose", "front=1,2,nan"},
        {"--pose", "front=1001,0,0"},
        {"--frame", "my frame"},
        {"--max-clients", "0"},
        {"--max-clients", "2.5"},
        {"--queue-bytes", "1000"},
        {"--idle-timeout", "0"},
        {"--verbose"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.back());
        const BridgeCommand command = parseCommandLine(arguments, nullptr);
        EXPECT_EQ(command.action, BridgeCommand::Action::BadUsage);
        EXPECT_FALSE(command.error.empty());
        // The wording is left open here; what counts is that there is a text and that it fits on
        // one line.
        EXPECT_EQ(command.error.find('\n'), std::string::npos) << command.error;
    }
    // --verbose alone is refused in the table above, but a request for help is answered all the
    // same.
    EXPECT_EQ(parseCommandLine({"--help", "--verbose"}, nullptr).action,
              BridgeCommand::Action::ShowHelp);
}

}  // namespace
}  // namespace qrk::bridge

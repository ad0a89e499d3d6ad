#include "ConnectSequence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FakeByteStream.h"
#include "FakeSensorReplies.h"

namespace {

using namespace std::chrono_literals;
using qrk::test::bareReply;
using qrk::test::parametersReply;
using Fields = std::vector<std::pair<std::string, std::string>>;

const Fields A240_FIELDS = {{"MODL", "SIM-URG"}, {"DMIN", "20"}, {"DMAX", "5600"},
                            {"ARES", "1024"},    {"AMIN", "44"}, {"AMAX", "725"},
                            {"AFRT", "384"},     {"SCAN", "600"}};
const Fields C270_FIELDS = {{"MODL", "SIM-URG-W"}, {"DMIN", "23"},  {"DMAX", "30000"},
                            {"ARES", "1440"},      {"AMIN", "0"},   {"AMAX", "1080"},
                            {"AFRT", "540"},       {"SCAN", "2400"}};

// A sensor in SCIP 2.0 that answers what a client sends on connecting.
void answerLikeASensor(qrk::test::FakeByteStream& sensor, const Fields& fields,
                       const std::string& streamCommand) {
    sensor.answer("QT", bareReply("QT", "00"));
    sensor.answer("SCIP2.0", bareReply("SCIP2.0", "0E"));
    sensor.answer("PP", parametersReply(fields));
    sensor.answer(streamCommand, bareReply(streamCommand, "00"));
}

qrk::ConnectOutcome connectTo(qrk::test::FakeByteStream& sensor) {
    qrk::ScipLink link(sensor);
    return qrk::runConnectSequence(link, qrk::Deadline::after(2s));
}

struct ModelCase {
    const char* name;
    Fields fields;
    std::string streamCommand;
    qrk::SensorGeometry expected;
};

TEST(ConnectSequence, ReadsTheGeometryAndStartsAStreamOverTheWholeField) {
    const ModelCase cases[] = {
        {"A240", A240_FIELDS, "MD0044072501000", {20, 5600, 1024, 44, 725, 384, 600}},
        {"C270", C270_FIELDS, "MD0000108001000", {23, 30000, 1440, 0, 1080, 540, 2400}},
    };
    for (const ModelCase& c : cases) {
        qrk::test::FakeByteStream sensor;
        answerLikeASensor(sensor, c.fields, c.streamCommand);
        qrk::ConnectOutcome outcome = connectTo(sensor);
        ASSERT_TRUE(outcome.geometry) << c.name << ": " << outcome.detail;
        const qrk::SensorGeometry& got = *outcome.geometry;
        EXPECT_EQ(got.minDistanceMm, c.expected.minDistanceMm) << c.name;
        EXPECT_EQ(got.maxDistanceMm, c.expected.maxDistanceMm) << c.name;
        EXPECT_EQ(got.stepsPerTurn, c.expected.stepsPerTurn) << c.name;
        EXPECT_EQ(got.firstStep, c.expected.firstStep) << c.name;
        EXPECT_EQ(got.lastStep, c.expected.lastStep) << c.name;
        EXPECT_EQ(got.frontStep, c.expected.frontStep) << c.name;
        EXPECT_EQ(got.motorRpm, c.expected.motorRpm) << c.name;
        EXPECT_EQ(outcome.streamEcho, c.streamCommand) << c.name;
        // Nothing a sensor might not support: no VV, II, BM or the like.
        EXPECT_EQ(sensor.commands(),
                  (std::vector<std::string>{"QT", "SCIP2.0", "PP", c.streamCommand}))
            << c.name;
    }
}

TEST(ConnectSequence, StopsAStreamLeftRunningAndIgnoresItsScans) {
    qrk::test::FakeByteStream sensor;
    answerLikeASensor(sensor, A240_FIELDS, "MD0044072501000");
    std::vector<long> ranges(682, 1000);
    std::string staleScan = qrk::test::scanReply("MD0044072501000", 100, ranges);
    sensor.deliver(staleScan.substr(700));  // the port was opened in the middle of one
    sensor.deliver(staleScan);
    // The first QT is lost in the stream; the second one is answered.
    sensor.answerInTurn("QT", {"", staleScan + bareReply("QT", "00")});
    qrk::ConnectOutcome outcome = connectTo(sensor);
    ASSERT_TRUE(outcome.geometry) << outcome.detail;
    EXPECT_EQ(sensor.commands(),
              (std::vector<std::string>{"QT", "QT", "SCIP2.0", "PP", "MD0044072501000"}));
}

TEST(ConnectSequence, SwitchesASensorThatBootedInScip11) {
    qrk::test::FakeByteStream sensor;
    answerLikeASensor(sensor, A240_FIELDS, "MD0044072501000");
    sensor.answer("QT", "QT\nE\n\n");  // refused, SCIP 1.1 style
    sensor.answer("SCIP2.0", "SCIP2.0\n0\n\n");
    qrk::ConnectOutcome outcome = connectTo(sensor);
    ASSERT_TRUE(outcome.geometry) << outcome.detail;
    EXPECT_EQ(sensor.commands()[1], "SCIP2.0");
}

struct FailureCase {
    const char* name;
    void (*script)(qrk::test::FakeByteStream& sensor);
    qrk::Failure failure;
    const char* detail;
};

const FailureCase FAILURE_CASES[] = {
    {"silent", [](qrk::test::FakeByteStream&) {}, qrk::Failure::NoReply, ""},
    {"noise",
     [](qrk::test::FakeByteStream& sensor) {
         for (const char* command : {"QT", "SCIP2.0", "PP"}) {
             sensor.answer(command, "?!\n\nOK\n\n");
         }
     },
     qrk::Failure::NotScip2, "no valid reply to PP"},
    {"SCIP 1.1 only",
     [](qrk::test::FakeByteStream& sensor) {
         for (const char* command : {"QT", "SCIP2.0", "PP"}) {
             sensor.answer(command, std::string(command) + "\nE\n\n");
         }
     },
     qrk::Failure::NotScip2, "PP answered with status \"E\""},
    {"PP refused",
     [](qrk::test::FakeByteStream& sensor) {
         answerLikeASensor(sensor, A240_FIELDS, "MD0044072501000");
         sensor.answer("PP", bareReply("PP", "0E"));
     },
     qrk::Failure::NotScip2, "PP answered with status \"0E\""},
    {"field missing",
     [](qrk::test::FakeByteStream& sensor) {
         Fields noFront = A240_FIELDS;
         noFront.erase(noFront.begin() + 6);
         answerLikeASensor(sensor, noFront, "MD0044072501000");
     },
     qrk::Failure::BadParameters, "AFRT missing"},
    {"stream refused",
     [](qrk::test::FakeByteStream& sensor) {
         answerLikeASensor(sensor, A240_FIELDS, "MD0044072501000");
         sensor.answer("MD0044072501000", bareReply("MD0044072501000", "50"));
     },
     qrk::Failure::StreamRefused, "50"},
    {"unplugged", [](qrk::test::FakeByteStream& sensor) { sensor.hangUp(); },
     qrk::Failure::LinkLost, ""},
};

TEST(ConnectSequence, FailsWithTheCauseWithinTwoSeconds) {
    for (const FailureCase& c : FAILURE_CASES) {
        qrk::test::FakeByteStream sensor;
        c.script(sensor);
        auto start = std::chrono::steady_clock::now();
        qrk::ScipLink link(sensor);
        qrk::ConnectOutcome outcome = qrk::runConnectSequence(link, qrk::Deadline::after(1900ms));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.name;
        EXPECT_FALSE(outcome.geometry) << c.name;
        EXPECT_EQ(outcome.failure, c.failure) << c.name;
        EXPECT_EQ(outcome.detail, c.detail) << c.name;
    }
}

// A device that sends noise without end, whatever it is asked.
class FloodingStream : public qrk::ByteStream {
  public:
    qrk::LinkStatus read(std::string& bytes, qrk::Deadline) override {
        bytes.append(4096, 'x');
        return qrk::LinkStatus::Ok;
    }
    qrk::LinkStatus write(std::string_view, qrk::Deadline) override { return qrk::LinkStatus::Ok; }
    int errorNumber() const override { return 0; }
};

TEST(ConnectSequence, ADeviceThatNeverStopsSendingFailsInTime) {
    FloodingStream flood;
    qrk::ScipLink link(flood);
    auto start = std::chrono::steady_clock::now();
    qrk::ConnectOutcome outcome = qrk::runConnectSequence(link, qrk::Deadline::after(1900ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(outcome.failure, qrk::Failure::NotScip2);
    EXPECT_LE(link.pendingBytes(), qrk::ScipLink::MAX_PENDING_BYTES);
}

TEST(ConnectSequence, StopSendsQtAndWaitsForItsReply) {
    qrk::test::FakeByteStream sensor;
    sensor.answer("QT", bareReply("QT", "00"));
    qrk::ScipLink link(sensor);
    EXPECT_TRUE(qrk::stopStream(link, qrk::Deadline::after(300ms)));
    EXPECT_EQ(sensor.commands(), std::vector<std::string>{"QT"});

    qrk::test::FakeByteStream silent;
    qrk::ScipLink silentLink(silent);
    EXPECT_FALSE(qrk::stopStream(silentLink, qrk::Deadline::after(50ms)));
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#include "SensorSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ConnectSequence.h"
#include "FakeByteStream.h"
#include "FakeRs232Sensor.h"
#include "FakeSensorReplies.h"

namespace {

using qrk::test::operator<<;

using namespace std::chrono_literals;
using qrk::test::bareReply;
using qrk::test::fieldsReply;
using Fields = qrk::test::SentFields;

using qrk::CONNECT_BUDGET;

const Fields& A240_FIELDS = qrk::test::A240_PARAMETERS;
const Fields C270_FIELDS = {{"MODL", "SIM-URG-W"}, {"DMIN", "23"},  {"DMAX", "30000"},
                            {"ARES", "1440"},      {"AMIN", "0"},   {"AMAX", "1080"},
                            {"AFRT", "540"},       {"SCAN", "2400"}};
const std::string A240_STREAM = "MD0044072501000";

// A sensor in SCIP 2.0 that answers what a client sends on connecting.
void answerLikeASensor(qrk::test::FakeByteStream& sensor, const Fields& fields,
                       const std::string& streamCommand) {
    sensor.answer("QT", bareReply("QT", "00"));
    sensor.answer("SCIP2.0", bareReply("SCIP2.0", "0E"));
    sensor.answer("PP", fieldsReply("PP", fields));
    sensor.answer(streamCommand, bareReply(streamCommand, "00"));
}

// A session on the in-memory line: opened and started as a program does.
class SensorSession : public testing::Test {
  protected:
    // A line of another kind for this test; it outlives the session on it.
    template <typename Line, typename... Arguments>
    Line& lineOfItsOwn(Arguments&&... arguments) {
        lines_.push_back(std::make_unique<Line>(clock, std::forward<Arguments>(arguments)...));
        return static_cast<Line&>(*lines_.back());
    }

    qrk::test::FakeClock clock;
    qrk::test::FakeByteStream sensor{clock};

  private:
    std::vector<std::unique_ptr<qrk::test::FakeByteStream>> lines_;

  protected:
    std::unique_ptr<qrk::SensorSession> session;  // destroyed before the lines

    qrk::Result<qrk::Done> connectTo(
        qrk::test::FakeByteStream& line, qrk::Clock::Duration budget = CONNECT_BUDGET,
        qrk::SensorSession::Taking taking = qrk::SensorSession::Taking::EveryScan) {
        const qrk::Deadline deadline = qrk::Deadline::after(budget, clock);
        qrk::Result<std::unique_ptr<qrk::SensorSession>> opened =
            qrk::SensorSession::open(line.connection(), qrk::test::ASKED_BPS, deadline, clock);
        if (!opened.ok()) {
            return opened.why();
        }
        session = std::move(*opened);
        return session->start(deadline, taking);
    }
    qrk::Result<qrk::Done> connect(qrk::Clock::Duration budget = CONNECT_BUDGET) {
        return connectTo(sensor, budget);
    }
};

struct ModelCase {
    const char* name;
    Fields fields;
    std::string streamCommand;
    qrk::Geometry expected;
};

const ModelCase MODEL_CASES[] = {
    {"A240", A240_FIELDS, A240_STREAM, {20, 5600, 1024, 44, 725, 384, 600}},
    {"C270", C270_FIELDS, "MD0000108001000", {23, 30000, 1440, 0, 1080, 540, 2400}},
};

class SensorSessionModel : public SensorSession, public testing::WithParamInterface<ModelCase> {};

TEST_P(SensorSessionModel, ReadsTheGeometryAndStartsAStreamOverTheWholeField) {
    const ModelCase& c = GetParam();
    answerLikeASensor(sensor, c.fields, c.streamCommand);
    qrk::Result<qrk::Done> started = connect();
    ASSERT_TRUE(started.ok()) << started.detail();
    const qrk::Geometry& got = session->geometry();
    EXPECT_EQ(got.minDistanceMm, c.expected.minDistanceMm);
    EXPECT_EQ(got.maxDistanceMm, c.expected.maxDistanceMm);
    EXPECT_EQ(got.stepsPerTurn, c.expected.stepsPerTurn);
    EXPECT_EQ(got.firstStep, c.expected.firstStep);
    EXPECT_EQ(got.lastStep, c.expected.lastStep);
    EXPECT_EQ(got.frontStep, c.expected.frontStep);
    EXPECT_EQ(got.motorRpm, c.expected.motorRpm);
    // Nothing a sensor might not support: no VV, II, BM or the like.
    EXPECT_EQ(sensor.commands(),
              (std::vector<std::string>{"QT", "SCIP2.0", "PP", c.streamCommand}));
}

INSTANTIATE_TEST_SUITE_P(Models, SensorSessionModel, testing::ValuesIn(MODEL_CASES),
                         qrk::test::CaseName());

TEST_F(SensorSession, StopsAStreamLeftRunningAndIgnoresItsScans) {
    answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
    std::vector<long> ranges(682, 1000);
    std::string staleScan = qrk::test::scanReply(A240_STREAM, 100, ranges);
    sensor.deliver(staleScan.substr(700));  // the port was opened in the middle of one
    sensor.deliver(staleScan);
    // The first QT is lost in the stream; the second one is answered.
    sensor.answerInTurn("QT", {"", staleScan + bareReply("QT", "00")});
    qrk::Result<qrk::Done> started = connect();
    ASSERT_TRUE(started.ok()) << started.detail();
    EXPECT_EQ(sensor.commands(),
              (std::vector<std::string>{"QT", "QT", "SCIP2.0", "PP", A240_STREAM}));
}

TEST_F(SensorSession, SwitchesASensorThatBootedInScip11) {
    answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
    sensor.answer("QT", "QT\nE\n\n");  // refused, SCIP 1.1 style
    sensor.answer("SCIP2.0", "SCIP2.0\n0\n\n");
    qrk::Result<qrk::Done> started = connect();
    ASSERT_TRUE(started.ok()) << started.detail();
    EXPECT_EQ(sensor.commands()[1], "SCIP2.0");
}

struct FailureCase {
    const char* name;
    void (*script)(qrk::test::FakeByteStream& sensor);
    qrk::Failure failure;
    const char* detail;
};

const FailureCase FAILURE_CASES[] = {
    {"Silent", [](qrk::test::FakeByteStream&) {}, qrk::Failure::NoReply, ""},
    {"Noise",
     [](qrk::test::FakeByteStream& sensor) {
         for (const char* command : {"QT", "SCIP2.0", "PP"}) {
             sensor.answer(command, "?!\n\nOK\n\n");
         }
     },
     qrk::Failure::NotScip2, "no valid reply to QT or SCIP2.0"},
    {"Scip11Only",
     [](qrk::test::FakeByteStream& sensor) {
         for (const char* command : {"QT", "SCIP2.0", "PP"}) {
             sensor.answer(command, std::string(command) + "\nE\n\n");
         }
     },
     qrk::Failure::NotScip2, "PP answered with status \"E\""},
    {"ParametersRefused",
     [](qrk::test::FakeByteStream& sensor) {
         answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
         sensor.answer("PP", bareReply("PP", "0E"));
     },
     qrk::Failure::NotScip2, "PP answered with status \"0E\""},
    {"FieldMissing",
     [](qrk::test::FakeByteStream& sensor) {
         Fields noFront = A240_FIELDS;
         noFront.erase(noFront.begin() + 6);
         answerLikeASensor(sensor, noFront, A240_STREAM);
     },
     qrk::Failure::BadParameters, "AFRT missing"},
    {"StreamUnanswered",
     [](qrk::test::FakeByteStream& sensor) {
         answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
         sensor.answer(A240_STREAM, "");
     },
     qrk::Failure::NotScip2, "no valid reply to MD"},
    {"StreamRefused",
     [](qrk::test::FakeByteStream& sensor) {
         answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
         sensor.answer(A240_STREAM, bareReply(A240_STREAM, "50"));
     },
     qrk::Failure::StreamRefused, "50"},
    {"Unplugged", [](qrk::test::FakeByteStream& sensor) { sensor.hangUp(); },
     qrk::Failure::LinkLost, ""},
};

class SensorSessionFailure : public SensorSession,
                             public testing::WithParamInterface<FailureCase> {};

TEST_P(SensorSessionFailure, FailsWithTheCauseWithinTheBudget) {
    const FailureCase& c = GetParam();
    c.script(sensor);
    const qrk::Clock::TimePoint start = clock.now();
    qrk::Result<qrk::Done> started = connect();
    EXPECT_LE(clock.now() - start, CONNECT_BUDGET);
    EXPECT_FALSE(started.ok());
    EXPECT_EQ(started.failure(), c.failure);
    EXPECT_EQ(started.detail(), c.detail);
}

INSTANTIATE_TEST_SUITE_P(Causes, SensorSessionFailure, testing::ValuesIn(FAILURE_CASES),
                         qrk::test::CaseName());

// A silent sensor is asked again and again, for it may be one just plugged
// in: the whole budget is used, to the instant, whatever its size.
struct BudgetCase {
    const char* name;
    qrk::Clock::Duration budget;
};

const BudgetCase BUDGET_CASES[] = {
    {"Whole", CONNECT_BUDGET},
    {"EndsDuringTheSwitch", 1000ms},
    {"EndsDuringTheStop", 450ms},
};

class SensorSessionBudget : public SensorSession, public testing::WithParamInterface<BudgetCase> {};

TEST_P(SensorSessionBudget, ASilentSensorIsGivenUpOnTime) {
    const BudgetCase& c = GetParam();
    const qrk::Clock::TimePoint start = clock.now();
    qrk::Result<qrk::Done> started = connect(c.budget);
    EXPECT_EQ(started.failure(), qrk::Failure::NoReply);
    EXPECT_EQ(clock.now() - start, c.budget);
}

// A sensor that hears nothing for a while after the port opens, as a USB
// sensor just plugged in: what is sent before it wakes is lost.
class WakingSensor : public qrk::test::FakeByteStream {
  public:
    WakingSensor(qrk::test::FakeClock& clock, qrk::Clock::Duration asleepFor)
        : FakeByteStream(clock), clock_(clock), awakeAt_(clock.now() + asleepFor) {}
    qrk::LinkStatus write(std::string_view bytes, qrk::Deadline deadline) override {
        return clock_.now() < awakeAt_ ? qrk::LinkStatus::Ok
                                       : FakeByteStream::write(bytes, deadline);
    }

  private:
    qrk::test::FakeClock& clock_;
    qrk::Clock::TimePoint awakeAt_;
};

TEST_F(SensorSession, ASensorThatAnswersOnlyAfterOneAndAHalfSecondsStillConnects) {
    WakingSensor& sleepy = lineOfItsOwn<WakingSensor>(1500ms);
    answerLikeASensor(sleepy, A240_FIELDS, A240_STREAM);
    const qrk::Clock::TimePoint start = clock.now();
    qrk::Result<qrk::Done> started = connectTo(sleepy);
    ASSERT_TRUE(started.ok()) << started.detail();
    EXPECT_LE(clock.now() - start, CONNECT_BUDGET);
    EXPECT_EQ(sleepy.commands().back(), A240_STREAM);
}

INSTANTIATE_TEST_SUITE_P(Budgets, SensorSessionBudget, testing::ValuesIn(BUDGET_CASES),
                         qrk::test::CaseName());

// A device that sends noise without end, whatever it is asked: a chunk every
// CHUNK_TIME, as fast as a USB link carries it.
class FloodingStream : public qrk::ByteStream {
  public:
    static constexpr auto CHUNK_TIME = 1ms;
    static constexpr std::size_t CHUNK_BYTES = 4096;
    explicit FloodingStream(qrk::test::FakeClock& clock)
        : clock_(clock), nextChunk_(clock.now() + CHUNK_TIME) {}

    qrk::LinkStatus read(std::string& bytes, qrk::Deadline deadline) override {
        if (nextChunk_ > deadline.timePoint()) {
            clock_.sleepUntil(deadline.timePoint());
            return qrk::LinkStatus::TimedOut;
        }
        clock_.sleepUntil(nextChunk_);
        nextChunk_ += CHUNK_TIME;
        bytes.append(CHUNK_BYTES, 'x');
        return qrk::LinkStatus::Ok;
    }
    qrk::LinkStatus write(std::string_view, qrk::Deadline) override { return qrk::LinkStatus::Ok; }
    int errorNumber() const override { return 0; }
    qrk::Transport transport() const override { return qrk::Transport::Tcp; }
    void close() override {}

  private:
    qrk::test::FakeClock& clock_;
    qrk::Clock::TimePoint nextChunk_;
};

TEST_F(SensorSession, ADeviceThatNeverStopsSendingFailsWithinTheBudget) {
    const qrk::Clock::TimePoint start = clock.now();
    qrk::Result<std::unique_ptr<qrk::SensorSession>> opened =
        qrk::SensorSession::open(std::make_unique<FloodingStream>(clock), qrk::test::ASKED_BPS,
                                 qrk::Deadline::after(CONNECT_BUDGET, clock), clock);
    EXPECT_LE(clock.now() - start, CONNECT_BUDGET);
    EXPECT_EQ(opened.failure(), qrk::Failure::NotScip2);
    EXPECT_EQ(opened.detail(), "no valid reply to QT or SCIP2.0");
}

// A device with bytes always ready, whatever the deadline, as a flood on a
// fast line is to poll: every read hands out a chunk at once, taking the
// chunk's time on the line. Until the flood starts it answers as a sensor
// does; the flood stops by itself after FLOOD_TIME, so that a reader that
// would wait for the end of it ends the test instead of hanging it.
class ChattySensor : public qrk::test::FakeByteStream {
  public:
    static constexpr auto CHUNK_TIME = 100us;
    static constexpr std::size_t CHUNK_BYTES = 4096;
    static constexpr auto FLOOD_TIME = 10s;
    // What one receive of the link takes at most.
    static constexpr auto RECEIVE_TIME =
        CHUNK_TIME * (qrk::ScipLink::MAX_BYTES_PER_RECEIVE / CHUNK_BYTES);

    explicit ChattySensor(qrk::test::FakeClock& clock) : FakeByteStream(clock), clock_(clock) {}
    void flood() { floodEnd_ = clock_.now() + FLOOD_TIME; }

    qrk::LinkStatus read(std::string& bytes, qrk::Deadline deadline) override {
        if (clock_.now() >= floodEnd_) {
            return FakeByteStream::read(bytes, deadline);
        }
        clock_.advance(CHUNK_TIME);
        bytes.append(CHUNK_BYTES, 'x');  // no line end: never a reply
        return qrk::LinkStatus::Ok;
    }

  private:
    qrk::test::FakeClock& clock_;
    qrk::Clock::TimePoint floodEnd_{};
};

TEST_F(SensorSession, AFloodOfBytesAtConnectFailsWithinTheBudget) {
    ChattySensor& chatty = lineOfItsOwn<ChattySensor>();
    chatty.flood();
    const qrk::Clock::TimePoint start = clock.now();
    qrk::Result<qrk::Done> started = connectTo(chatty);
    EXPECT_EQ(started.failure(), qrk::Failure::NotScip2);
    EXPECT_LE(clock.now() - start, CONNECT_BUDGET + ChattySensor::RECEIVE_TIME);
}

// Each capture of the newest reads what has come, a bounded amount at a
// time, and looks at its deadline in between: a flood after the stream
// started cannot keep it from returning. (The flood moves the fake clock on
// every read, which only the caller's own reads can keep in step with.)
TEST_F(SensorSession, AFloodOfBytesMidRunEndsEachCaptureAtItsTimeout) {
    ChattySensor& chatty = lineOfItsOwn<ChattySensor>();
    answerLikeASensor(chatty, A240_FIELDS, A240_STREAM);
    ASSERT_TRUE(connectTo(chatty, CONNECT_BUDGET, qrk::SensorSession::Taking::NewestOnly).ok());
    chatty.flood();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const qrk::Clock::TimePoint start = clock.now();
        EXPECT_EQ(session->capture().failure(), qrk::Failure::NoValidScan);
        EXPECT_LE(clock.now() - start, session->noScanTimeout() + ChattySensor::RECEIVE_TIME)
            << "attempt " << attempt;
        EXPECT_LE(session->pendingBytes(), qrk::ScipLink::MAX_PENDING_BYTES);
    }
}

TEST_F(SensorSession, StopEndsTheStreamAndKeepsTheLineForAnotherStart) {
    answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
    ASSERT_TRUE(connect().ok());
    EXPECT_TRUE(session->stop(qrk::Deadline::after(300ms, clock)).ok());
    EXPECT_FALSE(session->streaming());
    EXPECT_FALSE(sensor.closed());
    EXPECT_EQ(session->capture().failure(), qrk::Failure::NotConnected);
    EXPECT_TRUE(session->start(qrk::Deadline::after(300ms, clock)).ok());
    EXPECT_EQ(sensor.commands(),
              (std::vector<std::string>{"QT", "SCIP2.0", "PP", A240_STREAM, "QT", A240_STREAM}));
}

TEST_F(SensorSession, CloseSendsQtWaitsForItsReplyAndClosesTheLine) {
    answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
    ASSERT_TRUE(connect().ok());
    EXPECT_TRUE(session->close(qrk::Deadline::after(300ms, clock)).ok());
    EXPECT_EQ(sensor.commands().back(), "QT");
    EXPECT_TRUE(sensor.closed());
    EXPECT_EQ(session->capture().failure(), qrk::Failure::NotConnected);
}

TEST_F(SensorSession, CloseGivesUpOnASilentSensorAtItsDeadlineAndClosesTheLine) {
    answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
    ASSERT_TRUE(connect().ok());
    sensor.answer("QT", "");
    const qrk::Clock::TimePoint start = clock.now();
    EXPECT_EQ(session->close(qrk::Deadline::after(50ms, clock)).failure(),
              qrk::Failure::StopUnanswered);
    EXPECT_EQ(clock.now() - start, 50ms);
    EXPECT_TRUE(sensor.closed());
}

// A start that fails leaves no stream running and no port held: QT goes out
// (the stream may run without its acknowledgement having come) and the line
// is closed.
struct FailedStartCase {
    const char* name;
    std::string streamReply;
    qrk::Failure failure;
};

const FailedStartCase FAILED_START_CASES[] = {
    {"Unanswered", "", qrk::Failure::NotScip2},
    {"Refused", bareReply(A240_STREAM, "50"), qrk::Failure::StreamRefused},
};

class SensorSessionFailedStart : public SensorSession,
                                 public testing::WithParamInterface<FailedStartCase> {};

TEST_P(SensorSessionFailedStart, SendsQtAndClosesTheLine) {
    const FailedStartCase& c = GetParam();
    answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
    sensor.answer(A240_STREAM, c.streamReply);
    qrk::Result<qrk::Done> started = connect();
    EXPECT_EQ(started.failure(), c.failure);
    EXPECT_EQ(sensor.commands(),
              (std::vector<std::string>{"QT", "SCIP2.0", "PP", A240_STREAM, "QT"}));
    EXPECT_TRUE(sensor.closed());
    EXPECT_FALSE(session->streaming());
}

INSTANTIATE_TEST_SUITE_P(Starts, SensorSessionFailedStart, testing::ValuesIn(FAILED_START_CASES),
                         qrk::test::CaseName());

// Another program reading the port takes bytes the session waited for: said
// as such, not as a sensor that does not answer or a scan that did not come.
TEST_F(SensorSession, BytesTakenByAnotherReaderOfThePortAreSaidSo) {
    sensor.takeReadsElsewhere(3);
    EXPECT_EQ(connect().failure(), qrk::Failure::PortShared);
}

TEST_F(SensorSession, BytesTakenMidRunByAnotherReaderOfThePortAreSaidSo) {
    answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
    ASSERT_TRUE(connect().ok());
    sensor.takeReadsElsewhere(1);
    EXPECT_EQ(session->capture().failure(), qrk::Failure::PortShared);
    EXPECT_EQ(session->capture().failure(), qrk::Failure::NoScan) << "only while it goes on";
}

TEST_F(SensorSession, AFailedOpenClosesTheLine) {
    qrk::Result<qrk::Done> started = connect();
    EXPECT_EQ(started.failure(), qrk::Failure::NoReply);
    EXPECT_TRUE(sensor.closed());
}

TEST_F(SensorSession, HandsOutScansAndClosesTheLineOnceItHasGone) {
    answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
    ASSERT_TRUE(connect().ok());
    sensor.deliverAfter(100ms, qrk::test::scanReply(A240_STREAM, 100, std::vector<long>(682, 850)));
    qrk::Result<qrk::Scan> scan = session->capture();
    ASSERT_TRUE(scan.ok()) << scan.detail();
    EXPECT_EQ(scan->rangesMm, std::vector<long>(682, 850));
    EXPECT_FALSE(sensor.closed());
    sensor.hangUp();
    EXPECT_EQ(session->capture().failure(), qrk::Failure::LinkLost);
    EXPECT_TRUE(sensor.closed());
}

// Over a network, what a connection closed during the bring-up means depends
// on what came before the close.
struct NetworkCloseCase {
    const char* name;
    void (*script)(qrk::test::FakeByteStream& peer);
    qrk::Failure failure;
    const char* detail;
};

const NetworkCloseCase NETWORK_CLOSE_CASES[] = {
    // Busy with another client: accepted and closed at once.
    {"AtOnce", [](qrk::test::FakeByteStream& peer) { peer.hangUp(); }, qrk::Failure::ClosedAtOnce,
     ""},
    // A server of another protocol: says something of its own and closes.
    {"AfterOtherBytes",
     [](qrk::test::FakeByteStream& peer) {
         peer.respondWith([&peer](const std::string&) {
             peer.deliver("HTTP/1.1 400 Bad Request\r\n\r\n");
             peer.hangUp();
         });
     },
     qrk::Failure::NotScip2, "it sent 28 bytes, none a reply, and closed the connection"},
    // The sensor itself, gone in the middle of the conversation.
    {"AfterReplies",
     [](qrk::test::FakeByteStream& peer) {
         peer.answer("QT", bareReply("QT", "00"));
         peer.answer("SCIP2.0", bareReply("SCIP2.0", "0E"));
         peer.respondWith([&peer](const std::string&) { peer.hangUp(); });  // at PP
     },
     qrk::Failure::LinkLost, ""},
};

class SensorSessionNetworkClose : public SensorSession,
                                  public testing::WithParamInterface<NetworkCloseCase> {};

TEST_P(SensorSessionNetworkClose, IsToldByWhatCameBefore) {
    const NetworkCloseCase& c = GetParam();
    qrk::test::FakeByteStream& peer = lineOfItsOwn<qrk::test::FakeByteStream>(qrk::Transport::Tcp);
    c.script(peer);
    qrk::Result<qrk::Done> started = connectTo(peer);
    EXPECT_EQ(started.failure(), c.failure);
    EXPECT_EQ(started.detail(), c.detail);
}

INSTANTIATE_TEST_SUITE_P(Closes, SensorSessionNetworkClose, testing::ValuesIn(NETWORK_CLOSE_CASES),
                         qrk::test::CaseName());

// On a serial line the stream asks for every k-th scan only where the line
// really carries bytes at its rate: the system's word on the port decides,
// the pace of PP's reply only where the system cannot tell.
struct LineRateCase {
    const char* name;
    long sensorBps;
    std::optional<bool> carries;
    std::string streamCommand;
    std::chrono::milliseconds scanInterval;  // as linkHealth() tells it
};

const LineRateCase LINE_RATE_CASES[] = {
    // A whole scan takes 1.11 s to cross, more than every tenth scan leaves:
    // two steps to a reading, every sixth scan.
    {"Rs232At19200", 19200, true, "MD0044072502500", 600ms},
    {"UsbPortSetTo19200", 19200, false, A240_STREAM, 100ms},
    // The fake hands PP's reply over at once, as a USB port does.
    {"UnknownPortWithRepliesAtOnce", 19200, std::nullopt, A240_STREAM, 100ms},
    {"Rs232At115200", 115200, true, "MD0044072501100", 200ms},
};

class SensorSessionLineRate : public SensorSession,
                              public testing::WithParamInterface<LineRateCase> {};

TEST_P(SensorSessionLineRate, AsksForEveryScanTheLineCarries) {
    const LineRateCase& c = GetParam();
    qrk::test::Rs232Sensor& line = lineOfItsOwn<qrk::test::Rs232Sensor>(c.sensorBps, false);
    line.carries = c.carries;
    line.ssStatus = "04";  // stays where it is
    answerLikeASensor(line, A240_FIELDS, c.streamCommand);
    line.answer("SS115200", bareReply("SS115200", "04"));
    ASSERT_TRUE(connectTo(line).ok());
    EXPECT_EQ(line.commands().back(), c.streamCommand);
    EXPECT_EQ(session->bitRateBps(), c.sensorBps);
    EXPECT_EQ(session->foundAtBps(), c.sensorBps);
    EXPECT_EQ(session->health().scanInterval, c.scanInterval);
    ASSERT_TRUE(session->stop(qrk::Deadline::after(1s, clock)).ok());
    EXPECT_EQ(session->health().scanInterval, 0ms) << "all zero once stopped";
}

INSTANTIATE_TEST_SUITE_P(Lines, SensorSessionLineRate, testing::ValuesIn(LINE_RATE_CASES),
                         qrk::test::CaseName());

TEST_F(SensorSession, ASensorFoundAtAnotherRateIsMovedToTheOneAskedFor) {
    qrk::test::Rs232Sensor& line = lineOfItsOwn<qrk::test::Rs232Sensor>(19200, true);
    line.carries = true;
    answerLikeASensor(line, A240_FIELDS, "MD0044072501100");
    line.answer("SS115200", bareReply("SS115200", "00"));
    ASSERT_TRUE(connectTo(line).ok());
    EXPECT_EQ(session->foundAtBps(), 19200);
    EXPECT_EQ(session->bitRateBps(), 115200);
    EXPECT_EQ(line.sensorBps(), 115200);
}

}  // namespace

namespace {

// Opened for questions on an RS-232 line at another rate than the one asked
// for: found there, brought to SCIP 2.0 and left at its rate, with neither
// PP nor SS; VV and II are answered, and a stream cannot start.
TEST_F(SensorSession, OpenedForQuestionsAsksNeitherPpNorSsAndStartsNoStream) {
    qrk::test::Rs232Sensor& line = lineOfItsOwn<qrk::test::Rs232Sensor>(19200, true);
    line.carries = true;
    answerLikeASensor(line, A240_FIELDS, A240_STREAM);
    line.answer("SS115200", bareReply("SS115200", "00"));
    const Fields version = {{"VEND", "Example"}, {"SERI", "H0000042"}};
    line.answer("VV", fieldsReply("VV", version));
    line.answer("II", fieldsReply("II", {{"STAT", "Sensor works well."}}));
    const qrk::Deadline deadline = qrk::Deadline::after(CONNECT_BUDGET, clock);
    qrk::Result<std::unique_ptr<qrk::SensorSession>> opened =
        qrk::SensorSession::open(line.connection(), qrk::test::ASKED_BPS, deadline, clock,
                                 qrk::SensorSession::OpenFor::Questions);
    ASSERT_TRUE(opened.ok()) << opened.detail();
    session = std::move(*opened);
    EXPECT_EQ(session->openedFor(), qrk::SensorSession::OpenFor::Questions);
    EXPECT_EQ(line.sensorBps(), 19200);
    EXPECT_EQ(session->bitRateBps(), 19200);
    EXPECT_EQ(session->foundAtBps(), 19200);
    EXPECT_EQ(session->geometry().motorRpm, 0);
    EXPECT_TRUE(session->parameters().fields.empty());

    qrk::Result<qrk::FieldsReply> answered = session->ask("VV", deadline);
    ASSERT_TRUE(answered.ok()) << answered.detail();
    ASSERT_EQ(answered->fields.size(), 2u);
    EXPECT_EQ(answered->fields[1].value, "H0000042");
    qrk::Result<qrk::Done> started = session->start(deadline);
    EXPECT_EQ(started.failure(), qrk::Failure::NotConnected);
    EXPECT_FALSE(session->streaming());
    EXPECT_TRUE(session->ask("II", deadline).ok()) << "closed by the refused start";
    EXPECT_EQ(line.commands(), (std::vector<std::string>{"QT", "SCIP2.0", "VV", "II"}));
}

}  // namespace

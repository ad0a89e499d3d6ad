/*
 * Runs the connect sequence against scripted sensors on a fake clock and checks the geometry read,
 * the commands sent, the failure reported and the time used. A test scripts replies by command,
 * connects through connectOnLink, then compares the outcome with the sensor's record of commands.
 * Tables of cases cover sensor models, causes of failure and budgets. Two byte streams defined
 * here stand for a sensor that wakes late and a device that floods the link. Time is simulated, so
 * durations can be compared exactly.
 */
#include "ConnectSequence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ConnectOnLink.h"
#include "FakeByteStream.h"
#include "FakeSensorReplies.h"

namespace {

using namespace std::chrono_literals;
using qrk::test::bareReply;
using qrk::test::fieldsReply;
using Fields = qrk::test::SentFields;

using qrk::CONNECT_BUDGET;

const Fields& A240_FIELDS = qrk::test::A240_PARAMETERS;
// Steps 0 to 1080 at 1440 steps per turn span 1080 / 1440 * 360 = 270 degrees, with the front step
// 540 in the middle.
const Fields C270_FIELDS = {{"MODL", "SIM-URG-W"}, {"DMIN", "23"},  {"DMAX", "30000"},
                            {"ARES", "1440"},      {"AMIN", "0"},   {"AMAX", "1080"},
                            {"AFRT", "540"},       {"SCAN", "2400"}};
// The first and last step follow MD as four digits each, 0044 and 0725, so this text must agree
// with AMIN and AMAX of A240_FIELDS.
const std::string A240_STREAM = "MD0044072501000";

// A sensor in SCIP 2.0 that answers what a client sends on connecting.
void answerLikeASensor(qrk::test::FakeByteStream& sensor, const Fields& fields,
                       const std::string& streamCommand) {
    // Tests call answer() again for one of these commands to replace its reply, so their own
    // scripting has to come after this function.
    sensor.answer("QT", bareReply("QT", "00"));
    // Status 0E to SCIP2.0 does not stop the connect; the same status to PP does, as the
    // ParametersRefused case shows.
    sensor.answer("SCIP2.0", bareReply("SCIP2.0", "0E"));
    sensor.answer("PP", fieldsReply("PP", fields));
    sensor.answer(streamCommand, bareReply(streamCommand, "00"));
}

// The order of the members matters: sensor is built on clock, and link on both, so clock has to be
// declared first and link last.
class ConnectSequence : public testing::Test {
  protected:
    qrk::test::FakeClock clock;
    qrk::test::FakeByteStream sensor{clock};
    qrk::ScipLink link{sensor, clock};

    // The deadline counts from this call, so time that a test lets pass beforehand does not
    // shorten the budget.
    qrk::Result<qrk::StreamStart> connect(qrk::Clock::Duration budget = CONNECT_BUDGET) {
        return qrk::test::connectOnLink(link, qrk::Deadline::after(budget, clock));
    }
};

struct ModelCase {
    // Becomes part of the test's name through CaseName, so gtest needs it unique in its table and
    // made of letters, digits and underscores only.
    const char* name;
    Fields fields;
    std::string streamCommand;
    qrk::SensorGeometry expected;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ModelCase.
void PrintTo(const ModelCase& c, std::ostream* out) {
    *out << c.name;
}

// The table copies A240_FIELDS and A240_STREAM during static initialisation, so both must be
// defined above it in this file.
const ModelCase MODEL_CASES[] = {
    {"A240", A240_FIELDS, A240_STREAM, {20, 5600, 1024, 44, 725, 384, 600}},
    {"C270", C270_FIELDS, "MD0000108001000", {23, 30000, 1440, 0, 1080, 540, 2400}},
};

class ConnectSequenceModel : public ConnectSequence,
                             public testing::WithParamInterface<ModelCase> {};

TEST_P(ConnectSequenceModel, ReadsTheGeometryAndStartsAStreamOverTheWholeField) {
    const ModelCase& c = GetParam();
    answerLikeASensor(sensor, c.fields, c.streamCommand);
    qrk::Result<qrk::StreamStart> started = connect();
    // Has to end the test on failure, for the lines below read a value that a failed result does
    // not hold.
    ASSERT_TRUE(started.ok()) << started.detail();
    const qrk::SensorGeometry& got = started->geometry;
    EXPECT_EQ(got.minDistanceMm, c.expected.minDistanceMm);
    EXPECT_EQ(got.maxDistanceMm, c.expected.maxDistanceMm);
    EXPECT_EQ(got.stepsPerTurn, c.expected.stepsPerTurn);
    EXPECT_EQ(got.firstStep, c.expected.firstStep);
    EXPECT_EQ(got.lastStep, c.expected.lastStep);
    EXPECT_EQ(got.frontStep, c.expected.frontStep);
    EXPECT_EQ(got.motorRpm, c.expected.motorRpm);
    EXPECT_EQ(started->echo, c.streamCommand);
    // Nothing a sensor might not support: no VV, II, BM or the like.
    EXPECT_EQ(sensor.commands(),
              (std::vector<std::string>{"QT", "SCIP2.0", "PP", c.streamCommand}));
}

INSTANTIATE_TEST_SUITE_P(Models, ConnectSequenceModel, testing::ValuesIn(MODEL_CASES),
                         qrk::test::CaseName());

// The stale scans echo the very command that connect() sends later, so taking one for the reply to
// the new MD would go wrong unnoticed but for the QT exchange. The second QT's reply even arrives
// behind one more whole scan, which has to be skipped to reach it.
TEST_F(ConnectSequence, StopsAStreamLeftRunningAndIgnoresItsScans) {
    answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
    // One reading per step from 44 to 725: 725 - 44 + 1 = 682.
    std::vector<long> ranges(682, 1000);
    std::string staleScan = qrk::test::scanReply(A240_STREAM, 100, ranges);
    sensor.deliver(staleScan.substr(700));  // the port was opened in the middle of one
    sensor.deliver(staleScan);
    // The first QT is lost in the stream; the second one is answered.
    sensor.answerInTurn("QT", {"", staleScan + bareReply("QT", "00")});
    qrk::Result<qrk::StreamStart> started = connect();
    ASSERT_TRUE(started.ok()) << started.detail();
    EXPECT_EQ(sensor.commands(),
              (std::vector<std::string>{"QT", "QT", "SCIP2.0", "PP", A240_STREAM}));
}

TEST_F(ConnectSequence, SwitchesASensorThatBootedInScip11) {
    answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
    sensor.answer("QT", "QT\nE\n\n");  // refused, SCIP 1.1 style
    sensor.answer("SCIP2.0", "SCIP2.0\n0\n\n");
    qrk::Result<qrk::StreamStart> started = connect();
    ASSERT_TRUE(started.ok()) << started.detail();
    // A refused QT still counts as heard, so SCIP2.0 comes next; in the test above the unanswered
    // QT was sent again first.
    EXPECT_EQ(sensor.commands()[1], "SCIP2.0");
}

struct FailureCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they reach
    // the sensor through the parameter alone.
    void (*script)(qrk::test::FakeByteStream& sensor);
    qrk::Failure failure;
    // Compared as a whole with the result's detail; "" means that no detail is expected.
    const char* detail;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// NoReply is for a link that stayed silent. Once bytes have come but no usable reply, the cause is
// NotScip2, even when only the last command goes unanswered.
const FailureCase FAILURE_CASES[] = {
    {"Silent", [](qrk::test::FakeByteStream&) {}, qrk::Failure::NoReply, ""},
    {"Noise",
     [](qrk::test::FakeByteStream& sensor) {
         for (const char* command : {"QT", "SCIP2.0", "PP"}) {
             // Complete blocks that echo none of the commands, so something arrives but nothing
             // matches.
             sensor.answer(command, "?!\n\nOK\n\n");
         }
     },
     qrk::Failure::NotScip2, "no valid reply to QT or SCIP2.0"},
    {"Scip11Only",
     [](qrk::test::FakeByteStream& sensor) {
         for (const char* command : {"QT", "SCIP2.0", "PP"}) {
             // The echo is right and only the status refuses. Refusals of QT and SCIP2.0 do not
             // end the attempt, so PP is the command that the detail names.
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
         // Index 6 must be AFRT, the field named in the expected detail; reordering
         // A240_PARAMETERS would take out another one.
         noFront.erase(noFront.begin() + 6);
         answerLikeASensor(sensor, noFront, A240_STREAM);
     },
     qrk::Failure::BadParameters, "AFRT missing"},
    {"StreamUnanswered",
     [](qrk::test::FakeByteStream& sensor) {
         answerLikeASensor(sensor, A240_FIELDS, A240_STREAM);
         // An empty reply leaves the command unanswered although the sensor has replied to
         // everything before it.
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

class ConnectSequenceFailure : public ConnectSequence,
                               public testing::WithParamInterface<FailureCase> {};

TEST_P(ConnectSequenceFailure, FailsWithTheCauseWithinTheBudget) {
    const FailureCase& c = GetParam();
    c.script(sensor);
    const qrk::Clock::TimePoint start = clock.now();
    qrk::Result<qrk::StreamStart> started = connect();
    // Only an upper bound, since a refusal or a lost link may end the attempt long before the
    // budget is used up.
    EXPECT_LE(clock.now() - start, CONNECT_BUDGET);
    EXPECT_FALSE(started.ok());
    EXPECT_EQ(started.failure(), c.failure);
    EXPECT_EQ(started.detail(), c.detail);
}

INSTANTIATE_TEST_SUITE_P(Causes, ConnectSequenceFailure, testing::ValuesIn(FAILURE_CASES),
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

void PrintTo(const BudgetCase& c, std::ostream* out) {
    *out << c.name;
}

class ConnectSequenceBudget : public ConnectSequence,
                              public testing::WithParamInterface<BudgetCase> {};

TEST_P(ConnectSequenceBudget, ASilentSensorIsGivenUpOnTime) {
    const BudgetCase& c = GetParam();
    const qrk::Clock::TimePoint start = clock.now();
    qrk::Result<qrk::StreamStart> started = connect(c.budget);
    EXPECT_EQ(started.failure(), qrk::Failure::NoReply);
    // Equality catches both errors: giving up early, and a wait that is not cut off at the
    // deadline. With the 450 ms budget, 449 and 451 both fail.
    EXPECT_EQ(clock.now() - start, c.budget);
}

// A sensor that hears nothing for a while after the port opens, as a USB
// sensor just plugged in: what is sent before it wakes is lost.
class WakingSensor : public qrk::test::FakeByteStream {
  public:
    WakingSensor(qrk::test::FakeClock& clock, qrk::Clock::Duration asleepFor)
        : FakeByteStream(clock), clock_(clock), awakeAt_(clock.now() + asleepFor) {}
    qrk::LinkStatus write(std::string_view bytes, qrk::Deadline deadline) override {
        // Reports Ok for the lost bytes, so the sender can learn of the loss only from the missing
        // reply. A write at exactly awakeAt_ is already heard.
        return clock_.now() < awakeAt_ ? qrk::LinkStatus::Ok
                                       : FakeByteStream::write(bytes, deadline);
    }

  private:
    qrk::test::FakeClock& clock_;
    qrk::Clock::TimePoint awakeAt_;
};

TEST_F(ConnectSequence, ASensorThatAnswersOnlyAfterOneAndAHalfSecondsStillConnects) {
    WakingSensor sleepy(clock, 1500ms);
    answerLikeASensor(sleepy, A240_FIELDS, A240_STREAM);
    // The fixture's link is bound to its own sensor, so this stream needs a link of its own on the
    // same clock.
    qrk::ScipLink sleepyLink(sleepy, clock);
    const qrk::Clock::TimePoint start = clock.now();
    qrk::Result<qrk::StreamStart> started =
        qrk::test::connectOnLink(sleepyLink, qrk::Deadline::after(CONNECT_BUDGET, clock));
    ASSERT_TRUE(started.ok()) << started.detail();
    EXPECT_LE(clock.now() - start, CONNECT_BUDGET);
    // Only the last command is checked, for the number of repeats heard before it depends on how
    // the retries fall around the waking time.
    EXPECT_EQ(sleepy.commands().back(), A240_STREAM);
}

INSTANTIATE_TEST_SUITE_P(Budgets, ConnectSequenceBudget, testing::ValuesIn(BUDGET_CASES),
                         qrk::test::CaseName());

// A device that sends noise without end, whatever it is asked: a chunk every
// CHUNK_TIME, as fast as a USB link carries it.
class FloodingStream : public qrk::ByteStream {
  public:
    static constexpr auto CHUNK_TIME = 1ms;
    // At one chunk per millisecond this makes 4,096,000 bytes in a second.
    static constexpr std::size_t CHUNK_BYTES = 4096;
    explicit FloodingStream(qrk::test::FakeClock& clock)
        : clock_(clock), nextChunk_(clock.now() + CHUNK_TIME) {}

    qrk::LinkStatus read(std::string& bytes, qrk::Deadline deadline) override {
        // A chunk due after the deadline stays due for a later read. Just after construction, a
        // read with 0.5 ms to go times out at 0.5 ms, and the chunk still comes at 1 ms.
        if (nextChunk_ > deadline.timePoint()) {
            clock_.sleepUntil(deadline.timePoint());
            return qrk::LinkStatus::TimedOut;
        }
        clock_.sleepUntil(nextChunk_);
        // Counted from the planned time and not from the present one, which keeps the chunks at
        // fixed instants.
        nextChunk_ += CHUNK_TIME;
        // Without a line feed no line ever ends, so the reader can neither find a reply nor
        // discard a finished one.
        bytes.append(CHUNK_BYTES, 'x');
        return qrk::LinkStatus::Ok;
    }
    qrk::LinkStatus write(std::string_view, qrk::Deadline) override { return qrk::LinkStatus::Ok; }
    int errorNumber() const override { return 0; }

  private:
    qrk::test::FakeClock& clock_;
    qrk::Clock::TimePoint nextChunk_;
};

TEST_F(ConnectSequence, ADeviceThatNeverStopsSendingFailsWithinTheBudget) {
    FloodingStream flood(clock);
    qrk::ScipLink floodLink(flood, clock);
    const qrk::Clock::TimePoint start = clock.now();
    qrk::Result<qrk::StreamStart> started =
        qrk::test::connectOnLink(floodLink, qrk::Deadline::after(CONNECT_BUDGET, clock));
    EXPECT_LE(clock.now() - start, CONNECT_BUDGET);
    // Bytes did arrive, so the cause differs from the silent sensor's NoReply.
    EXPECT_EQ(started.failure(), qrk::Failure::NotScip2);
    EXPECT_EQ(started.detail(), "no valid reply to QT or SCIP2.0");
    // The link must have dropped input on the way: kept whole, the flood would grow by 4096 bytes
    // with every read.
    EXPECT_LE(floodLink.pendingBytes(), qrk::ScipLink::MAX_PENDING_BYTES);
}

TEST_F(ConnectSequence, StopSendsQtAndWaitsForItsReply) {
    sensor.answer("QT", bareReply("QT", "00"));
    EXPECT_TRUE(qrk::stopStream(link, qrk::Deadline::after(300ms, clock)).ok());
    // Exactly one QT: an answered stop is not repeated, and nothing else is sent.
    EXPECT_EQ(sensor.commands(), std::vector<std::string>{"QT"});
}

TEST_F(ConnectSequence, StopGivesUpOnASilentSensorAtItsDeadline) {
    const qrk::Clock::TimePoint start = clock.now();
    EXPECT_EQ(qrk::stopStream(link, qrk::Deadline::after(50ms, clock)).failure(),
              qrk::Failure::NoReply);
    // The wait uses the caller's whole deadline and ends on it, so a caller can rely on 50 ms as
    // the longest delay here.
    EXPECT_EQ(clock.now() - start, 50ms);
}

}  // namespace

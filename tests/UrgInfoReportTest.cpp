// SPDX-License-Identifier: Apache-2.0
// The sensor report on an in-memory byte stream, and the lines urg-info makes
// of it: what is asked and in which order, replies with wrong sums, comments,
// fields missing or unknown, and the failures of each step.

#include "SensorQueries.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CaseName.h"
#include "ConnectSequence.h"
#include "ErrorText.h"
#include "FakeByteStream.h"
#include "FakeSensorReplies.h"
#include "ReportLines.h"
#include "SensorSession.h"

namespace {

using qrk::test::operator<<;

using qrk::test::bareReply;
using Lines = std::vector<std::string>;

using qrk::test::fieldsReply;
using qrk::test::SentField;
using qrk::test::SentFields;

// Tests swap fields by position, so the order is part of the data: SERI must stay at index 4,
// which matches index 4 of VERSION_LINES.
const SentFields VERSION = {{"VEND", "Example Sensors Inc."},
                            {"PROD", "SIM-URG"},
                            {"FIRM", "1.0.0(01/Jan./2024)"},
                            {"PROT", "SCIP 2.0"},
                            {"SERI", "S0000001"}};
// The tests count on DMAX at index 2 and ARES at index 3 of this shared set. Both are changed
// through with(), which works on a copy.
const SentFields& PARAMETERS = qrk::test::A240_PARAMETERS;
const SentFields STATUS = {
    {"MODL", "SIM-URG"},    {"LASR", "OFF"},    {"SCSP", "Initial(600[rpm])"}, {"MESM", "IDLE"},
    {"SBPS", "19200[bps]"}, {"TIME", "081615"}, {"STAT", "Sensor works well."}};

const Lines VERSION_LINES = {"Vendor: Example Sensors Inc.", "Product: SIM-URG",
                             "Firmware: 1.0.0(01/Jan./2024)", "Protocol: SCIP 2.0",
                             "Serial number: S0000001"};
// Several lines are worked out from the fields: 360 / 1024 gives 0.3516 degrees, 725 - 44 + 1
// gives 682 readings, and 600 rpm / 60 gives 10.0 scans/s.
const Lines PARAMETER_LINES = {"Model: SIM-URG",
                               "Distance range: 20 to 5600 mm",
                               "Angular resolution: 0.3516\u00b0 (1024 steps per turn)",
                               "Measurable steps: 44 to 725 (682 readings), front 384",
                               "Scan rate: 600 rpm (10.0 scans/s)",
                               "Streams: distances only (its class, of 1024 steps a turn, is never "
                               "sent an intensity or echo command)"};
const Lines STATUS_LINES = {"Laser: OFF",
                            "Motor speed: Initial(600[rpm])",
                            "Measurement mode: IDLE",
                            "Sensor bit rate: 19200[bps]",
                            "Sensor time: 081615",
                            "Status: Sensor works well."};
// These repeat the device, transport and bit rate that query() writes into report.link by hand;
// change both together.
const Lines LINK_LINES = {"Device: /dev/ttyACM0", "Transport: serial",
                          "Link bit rate: 115200 bit/s"};

Lines joined(std::initializer_list<Lines> groups) {
    Lines all;
    for (const Lines& group : groups) {
        all.insert(all.end(), group.begin(), group.end());
    }
    return all;
}

class SensorReportQuery : public testing::Test {
  protected:
    // Must stay declared before `sensor`: members are initialised in order of declaration, and the
    // stream is built with this clock.
    qrk::test::FakeClock clock;
    qrk::test::FakeByteStream sensor{clock};

    // Sets a full set of good replies. A test that wants one step to differ calls sensor.answer()
    // again for that command afterwards, so this has to come first. The session is expected to
    // open although SCIP2.0 is answered with 0E, while the same status on VV is a failure.
    void answerLikeASensor(const SentFields& version, const SentFields& parameters,
                           const SentFields& status) {
        sensor.answer("QT", bareReply("QT", "00"));
        sensor.answer("SCIP2.0", bareReply("SCIP2.0", "0E"));
        sensor.answer("VV", fieldsReply("VV", version));
        sensor.answer("PP", fieldsReply("PP", parameters));
        sensor.answer("II", fieldsReply("II", status));
    }

    // Opens a session and asks what urg-info asks, in its order.
    qrk::Result<qrk::info::InfoReport> query() {
        qrk::Result<std::unique_ptr<qrk::SensorSession>> opened = qrk::SensorSession::open(
            sensor.connection(), 115200, qrk::Deadline::after(qrk::CONNECT_BUDGET, clock), clock);
        if (!opened.ok()) {
            return opened.why();
        }
        qrk::SensorSession& session = **opened;
        // A fresh budget: the time spent on opening does not count here, but identity, state and
        // switching off share this one deadline.
        const qrk::Deadline deadline = qrk::Deadline::after(qrk::CONNECT_BUDGET, clock);
        qrk::Result<qrk::SensorIdentity> identity = qrk::readIdentity(session, deadline);
        if (!identity.ok()) {
            return identity.why();
        }
        qrk::Result<qrk::SensorState> state = qrk::readState(session, deadline);
        if (!state.ok()) {
            return state.why();
        }
        // Asked last, and its failure fails the whole query although identity and state are
        // already read: a laser that may still be on matters more than the report. The early
        // returns above do not come here, so no QT follows a refused VV.
        qrk::Result<qrk::Done> off = qrk::switchOff(session, deadline);
        if (!off.ok()) {
            return off.why();
        }
        qrk::info::InfoReport report;
        report.identity = std::move(*identity);
        report.state = std::move(*state);
        // Has to be read while `opened` still holds the session, which ends when this function
        // returns.
        report.geometry = session.geometry();
        report.link = {"/dev/ttyACM0", qrk::Transport::Serial, 115200, 115200};
        return report;
    }

    // The lines urg-info prints for the report, on a serial link.
    Lines printed() {
        qrk::Result<qrk::info::InfoReport> report = query();
        if (!report.ok()) {
            // ADD_FAILURE rather than ASSERT_TRUE, because the fatal gtest macros need a function
            // that returns void. The empty list then fails the caller's comparison too.
            ADD_FAILURE() << "query failed: " << report.detail();
            return {};
        }
        return qrk::info::reportLines(*report);
    }
};

TEST_F(SensorReportQuery, AsksVersionOnceAndStatusAfterTheParametersAndStopsLast) {
    answerLikeASensor(VERSION, PARAMETERS, STATUS);
    EXPECT_EQ(printed(), joined({VERSION_LINES, PARAMETER_LINES, STATUS_LINES, LINK_LINES}));
    // The log covers opening as well as the questions, hence QT at both ends. The parentheses of
    // Lines(...) keep the commas of the list from splitting the macro's arguments.
    EXPECT_EQ(sensor.commands(), Lines({"QT", "SCIP2.0", "PP", "VV", "II", "QT"}));
    // Nothing in query() closes the port by name; it must be closed because the session went out
    // of scope there.
    EXPECT_TRUE(sensor.closed());
}

// Replies as some units send them, and the lines they give.
struct QuirkCase {
    const char* name;
    SentFields version;
    SentFields status;
    Lines expectedVersion;
    Lines expectedStatus;
};

// Takes the list by value, so the shared constant stays as it is. `at` is not checked and must be
// an index the list already has.
SentFields with(SentFields fields, std::size_t at, SentField field) {
    fields[at] = std::move(field);
    return fields;
}

Lines with(Lines lines, std::size_t at, std::string line) {
    lines[at] = std::move(line);
    return lines;
}

// Puts a comment into a field line without summing it. The last two characters of the finished
// line, the semicolon and the sum, are cut off and set behind the comment: "SBPS:19200[bps];" plus
// its sum becomes "SBPS:19200[bps]<-Default setting by user;" plus that same sum.
std::string summedWithoutComment(const std::string& name, const std::string& value,
                                 const std::string& comment) {
    std::string line = qrk::scip::fieldLine(name, value);
    return line.substr(0, line.size() - 2) + comment + line.substr(line.size() - 2);
}

// Must stand below the constants it copies, since objects of one file are initialised in order of
// definition. A third value in a field is the sum to send in place of the right one; 'x' can never
// be right, as SCIP sums run from '0' to 'o'. A wrong sum marks the value but does not hide it, a
// field left out reads "(not sent)", and an unknown one follows the known lines under its own
// name.
const QuirkCase QUIRK_CASES[] = {
    {"WrongSumOnSerialNumber", with(VERSION, 4, {"SERI", "H0614967", 'x'}), STATUS,
     with(VERSION_LINES, 4, "Serial number: H0614967 (sum wrong)"), STATUS_LINES},
    {"WrongSumOnStatusText", VERSION, with(STATUS, 6, {"STAT", "Error 0x55 0x01", '0'}),
     VERSION_LINES, with(STATUS_LINES, 5, "Status: Error 0x55 0x01 (sum wrong)")},
    {"CommentSummedWithIt", VERSION,
     with(STATUS, 2, {"SCSP", "Initial(600[rpm])<-Default setting by user"}), VERSION_LINES,
     with(STATUS_LINES, 1, "Motor speed: Initial(600[rpm])<-Default setting by user")},
    {"FieldsMissingAndUnknown",
     {{"VEND", "Example Sensors Inc."}, {"PROD", "SIM-URG"}},
     [] {
         SentFields status = STATUS;
         status.push_back({"UDST", "F/W update mode (CPU clock is 6MHz)"});
         return status;
     }(),
     {"Vendor: Example Sensors Inc.", "Product: SIM-URG", "Firmware: (not sent)",
      "Protocol: (not sent)", "Serial number: (not sent)"},
     joined({STATUS_LINES, {"UDST: F/W update mode (CPU clock is 6MHz)"}})},
};

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class SensorReportQuirk : public SensorReportQuery,
                          public testing::WithParamInterface<QuirkCase> {};

TEST_P(SensorReportQuirk, IsShownNotDropped) {
    const QuirkCase& c = GetParam();
    answerLikeASensor(c.version, PARAMETERS, c.status);
    EXPECT_EQ(printed(),
              joined({c.expectedVersion, PARAMETER_LINES, c.expectedStatus, LINK_LINES}));
}

INSTANTIATE_TEST_SUITE_P(Replies, SensorReportQuirk, testing::ValuesIn(QUIRK_CASES),
                         qrk::test::CaseName());

TEST_F(SensorReportQuery, ACommentLeftOutOfTheSumIsNoWrongSum) {
    answerLikeASensor(VERSION, PARAMETERS, STATUS);
    // Built by hand because fieldsReply would sum the comment too. The head is the echoed command,
    // then status 00 with its sum: '0' + '0' is 0x60, its low six bits are 0x20, and adding 0x30
    // gives 'P'.
    std::string status = "II\n00P\n";
    for (const SentField& field : STATUS) {
        status += (field.name == "SBPS"
                       ? summedWithoutComment("SBPS", "19200[bps]", "<-Default setting by user")
                       : qrk::scip::fieldLine(field.name, field.value)) +
                  "\n";
    }
    // The extra LF makes the empty line that ends a SCIP reply.
    sensor.answer("II", status + "\n");
    EXPECT_EQ(printed(),
              joined({VERSION_LINES, PARAMETER_LINES,
                      with(STATUS_LINES, 3, "Sensor bit rate: 19200[bps]<-Default setting by user"),
                      LINK_LINES}));
}

// The distance line shows two numbers and one of them came with a bad sum, which is enough to mark
// the whole line; the other parameter lines stay unmarked.
TEST_F(SensorReportQuery, AWrongSumOnAParameterMarksTheLinesMadeFromIt) {
    answerLikeASensor(VERSION, with(PARAMETERS, 2, {"DMAX", "5600", '!'}), STATUS);
    EXPECT_EQ(printed(),
              joined({VERSION_LINES,
                      with(PARAMETER_LINES, 1, "Distance range: 20 to 5600 mm (sum wrong)"),
                      STATUS_LINES, LINK_LINES}));
}

// A step that fails, and the text urg-info prints for it.
struct FailureCase {
    const char* name;
    const char* command;  // answered with `reply` instead of as a sensor would
    std::string reply;
    Lines expectedCommands;
    std::string expectedText;
};

// Each expected command list ends at the step that failed. In NoStopReply the changed answer holds
// from the first QT on, so opening repeats QT and SCIP2.0 before it goes on to PP; what fails the
// query is the QT at the end.
const FailureCase FAILURE_CASES[] = {
    {"VersionRefused",
     "VV",
     bareReply("VV", "0E"),
     {"QT", "SCIP2.0", "PP", "VV"},
     "/dev/ttyACM0: the reply is not SCIP 2.0 (VV answered with status \"0E\"; firmware too "
     "old, or not this kind of sensor)"},
    {"NoStatusReply",
     "II",
     "",
     {"QT", "SCIP2.0", "PP", "VV", "II"},
     "/dev/ttyACM0: the reply is not SCIP 2.0 (no valid reply to II; firmware too old, or not "
     "this kind of sensor)"},
    {"ParametersUnusable",
     "PP",
     fieldsReply("PP", with(PARAMETERS, 3, {"ARES", "0"})),
     {"QT", "SCIP2.0", "PP"},
     "/dev/ttyACM0: sensor parameters unusable: ARES is \"0\", not 1 to 10000"},
    {"NoStopReply",
     "QT",
     "",
     {"QT", "SCIP2.0", "QT", "QT", "QT", "SCIP2.0", "PP", "VV", "II", "QT"},
     "/dev/ttyACM0: the sensor answered, but not QT, the command that switches its laser off "
     "(the laser may still be on: ask again, or power-cycle the sensor)"},
};

class SensorReportFailure : public SensorReportQuery,
                            public testing::WithParamInterface<FailureCase> {};

TEST_P(SensorReportFailure, FailsWithTheLibrarysText) {
    const FailureCase& c = GetParam();
    answerLikeASensor(VERSION, PARAMETERS, STATUS);
    // Replaces one of the good replies set just above; in the other order the good reply would
    // win.
    sensor.answer(c.command, c.reply);
    // query() and not printed(), which would report the expected failure as a failure of the test.
    qrk::Result<qrk::info::InfoReport> report = query();
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(qrk::failureText(report.failure(), "/dev/ttyACM0", report.detail(),
                               [] { return std::vector<std::string>(); }),
              c.expectedText);
    EXPECT_EQ(sensor.commands(), c.expectedCommands);
}

INSTANTIATE_TEST_SUITE_P(Steps, SensorReportFailure, testing::ValuesIn(FAILURE_CASES),
                         qrk::test::CaseName());

}  // namespace

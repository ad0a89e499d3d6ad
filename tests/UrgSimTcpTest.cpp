// SPDX-License-Identifier: Apache-2.0
// urg-sim --tcp: the simulator as an Ethernet sensor, seen from clients on
// real TCP connections to 127.0.0.1.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "CaseName.h"
#include "SimProcess.h"
#include "TcpClient.h"
#include "UrgSimHelpers.h"

namespace scip = qrk::scip;
using namespace qrk::test;

namespace {

using qrk::test::operator<<;

// SCIP 2.0 reads this as steps 44 to 725, cluster 01, no scans skipped, and a count of 00, which
// streams until told to stop.
const std::string A240_STREAM = "MD0044072501000";
// The status line of a streamed scan. The acknowledgement carries 00P instead, so counting this
// text counts scans alone. The b is the sum: '9' + '9' is 114, its low six bits are 50, and 50 +
// 48 is 'b'.
const std::string SCAN_STATUS = "\n99b\n";
const std::string QT_REPLY = "QT\n00P\n\n";

// Stops as soon as the count-th status line is in, so the last scan may lack its body. Callers
// that need the scans count them again, which is how a timeout shows.
std::string readScans(TcpClient& client, int count, std::chrono::milliseconds timeout) {
    return client.readUntil(
        [count](const std::string& got) { return occurrences(got, SCAN_STATUS) >= count; },
        timeout);
}

class UrgSimTcpModel : public ::testing::TestWithParam<ModelCase> {};

}  // namespace

TEST_P(UrgSimTcpModel, ServesPpAndStreamsAtTheModelRate) {
    const ModelCase& c = GetParam();
    TcpSession session = startTcpSession({"--model", c.model});
    ASSERT_SESSION(session);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(session.sim->devicePath().rfind("127.0.0.1:", 0), 0u) << session.sim->devicePath();
    EXPECT_EQ(session.client->request("PP\n"), c.ppReply);
    const std::string command = std::string(c.command) + "\n";
    EXPECT_EQ(session.client->request(command), std::string(c.command) + "\n00P\n\n");
    // A fixed second of listening turns the number of replies into a rate. request() has already
    // taken the acknowledgement, so what is parsed here must be scans with status 99.
    std::vector<scip::ParsedReply> scans = parseReplies(session.client->readFor(1s));
    EXPECT_GE(static_cast<int>(scans.size()), c.fewestInOneSecond);
    EXPECT_LE(static_cast<int>(scans.size()), c.mostInOneSecond);
    for (const scip::ParsedReply& scan : scans) {
        ASSERT_TRUE(scan.ok()) << scip::describe(scan.failure());
        EXPECT_EQ(scan->status, "99");
        // MD-type scans encode a range in 3 characters, hence the 3.
        EXPECT_EQ(scip::decodeScanBody(scan->body, 3)->values.size(), c.values);
    }
    // Scans already under way may arrive before the answer to QT, so the test reads on until the
    // answer appears instead of expecting it first.
    ASSERT_TRUE(session.client->send("QT\n"));
    std::string untilQt = session.client->readUntil(
        [](const std::string& got) { return got.find(QT_REPLY) != std::string::npos; }, 2s);
    // Comparing the tail also shows that no scan followed the QT reply in what was read.
    EXPECT_EQ(untilQt.substr(untilQt.size() - QT_REPLY.size()), QT_REPLY);
}

INSTANTIATE_TEST_SUITE_P(Models, UrgSimTcpModel, ::testing::ValuesIn(MODEL_CASES),
                         [](const auto& param) { return std::string(param.param.model); });

// One client at a time: a second is let in and closed at once, and the first
// keeps its stream.
TEST(UrgSimTcp, SecondClientIsClosedAtOnce) {
    TcpSession session = startTcpSession({});
    ASSERT_SESSION(session);
    EXPECT_EQ(session.client->request(A240_STREAM + "\n"), A240_STREAM + "\n00P\n\n");
    std::unique_ptr<TcpClient> second = TcpClient::connect(session.sim->devicePath());
    ASSERT_TRUE(second) << "refused instead of accepted and closed";
    // The result is left unchecked because the simulator may have closed the connection before
    // this is sent.
    second->send("PP\n");
    EXPECT_TRUE(second->waitForHangUp(1s));
    EXPECT_EQ(second->readFor(0ms), "") << "the second client was served";
    // The three scans are read after the second client was turned away, so they show that the
    // stream went on.
    EXPECT_GE(occurrences(readScans(*session.client, 3, 2s), SCAN_STATUS), 3)
        << "the first client lost its stream";
}

// The stream stops when its client goes; the next client meets a quiet
// sensor with the laser off, and connects and streams as the first did.
TEST(UrgSimTcp, NextClientAfterTheFirstGoesStartsCleanly) {
    TcpSession session = startTcpSession({});
    ASSERT_SESSION(session);
    EXPECT_EQ(session.client->request(A240_STREAM + "\n"), A240_STREAM + "\n00P\n\n");
    // Waits for a scan, so that the stream is really running when the client goes.
    readScans(*session.client, 1, 2s);
    // Started before the disconnect, so the measured share covers the disconnect, the connection
    // attempts and the quiet 300 ms.
    const CoreShareWatch processor(session.sim->pid());
    session.client.reset();

    std::unique_ptr<TcpClient> next;
    // The simulator takes the next client once it has seen the first go.
    for (int attempt = 0; attempt < 20 && !next; ++attempt) {
        next = TcpClient::connect(session.sim->devicePath());
        if (next && next->waitForHangUp(50ms)) {
            next.reset();
        }
    }
    ASSERT_TRUE(next) << "every later client was turned away";
    EXPECT_EQ(next->readFor(300ms), "") << "the stream outlived its client";
    EXPECT_LT(processor.sinceStart(), WAITING_CORE_SHARE)
        << "the simulator spins while its client comes and goes";
    EXPECT_EQ(next->request("QT\n"), QT_REPLY);
    // The laser state is asked for before the new stream starts, since MD switches the laser on.
    std::optional<std::string> status = next->request("II\n");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("\nLASR:OFF;"), std::string::npos) << *status;
    EXPECT_EQ(next->request("PP\n"), A240_PP_REPLY);
    EXPECT_EQ(next->request(A240_STREAM + "\n"), A240_STREAM + "\n00P\n\n");
    EXPECT_GE(occurrences(readScans(*next, 3, 2s), SCAN_STATUS), 3);
}

TEST(UrgSimTcp, UnplugResetsTheConnectionAndStopsListening) {
    TcpSession session = startTcpSession({"--fault", "unplug-after=2"});
    ASSERT_SESSION(session);
    ASSERT_TRUE(session.client->send(A240_STREAM + "\n"));
    // Three seconds is the upper limit; two scans and the reset take far less.
    std::string got = session.client->readFor(3s);  // ends at the reset
    EXPECT_TRUE(session.client->waitForHangUp(0ms));
    EXPECT_TRUE(session.client->wasReset()) << "an orderly close, not a reset";
    EXPECT_EQ(occurrences(got, SCAN_STATUS), 2) << got.size() << " bytes before the reset";
    EXPECT_EQ(parseReplies(got).size(), 3u);  // the acknowledgement and two scans
    std::string error;
    // The port is the one the simulator had been serving, so a refusal means its listening socket
    // is gone too.
    EXPECT_FALSE(TcpClient::connect(session.sim->devicePath(), &error)) << "still listening";
    EXPECT_EQ(error, "Connection refused");
    EXPECT_EQ(session.sim->waitForExit(3s), 0);
}

namespace {

// One fault over TCP: what the client sends first, and what it must then see.
struct TcpFaultCase {
    const char* name;
    // One "--fault" argument pair is made from each entry.
    std::vector<std::string> faults;
    // Sent as it stands: it may hold several commands, or none when the simulator has to speak
    // first.
    const char* send;
    std::chrono::milliseconds readTime;
    // Returns void because the ASSERT macros need that; a failed ASSERT leaves only the check.
    std::function<void(const std::string& received)> check;
};

const TcpFaultCase TCP_FAULT_CASES[] = {
    {"Garbage",
     {"garbage=1"},
     "PP\n",
     500ms,
     [](const std::string& got) {
         // Strictly longer than the reply, so some garbage must have come before it, while the
         // tail shows the reply itself intact.
         ASSERT_GT(got.size(), A240_PP_REPLY.size());
         EXPECT_EQ(got.substr(got.size() - A240_PP_REPLY.size()), A240_PP_REPLY);
     }},
    {"BadSum",
     {"bad-sum=1"},
     "MD0044072501003\n",
     600ms,
     [](const std::string& got) {
         std::vector<scip::ParsedReply> replies = parseReplies(got);
         // The command's count of 03 gives one acknowledgement and three scans.
         ASSERT_EQ(replies.size(), 4u);
         // Starts at 1 because reply 0 is the acknowledgement, which is not examined.
         for (std::size_t i = 1; i < replies.size(); ++i) {
             EXPECT_EQ(replies[i].failure(), scip::ReplyError::BadLineSum);
         }
     }},
    {"CutShort",
     {"cut-short=1"},
     "BM\nGD0044072501\nPP\n",
     500ms,
     [](const std::string& got) {
         ASSERT_EQ(got.rfind("BM\n00P\n\nGD0044072501\n00P\n", 0), 0u) << got;
         EXPECT_EQ(got.substr(got.size() - A240_PP_REPLY.size()), A240_PP_REPLY);
         // The BM reply is 8 bytes. An uncut GD reply is 2134: 13 of echo, 4 of status, 6 of
         // timestamp, 682 ranges of 3 characters (2046) in 32 lines with a sum and newline each
         // (64), and the last newline.
         EXPECT_LT(got.size(), 8 + 2134 + A240_PP_REPLY.size()) << "not cut";
     }},
    {"SilentAfter",
     {"silent-after=1"},
     "MD0044072501000\n",
     600ms,
     [](const std::string& got) { EXPECT_EQ(occurrences(got, SCAN_STATUS), 1); }},
    {"Scip1",
     {"scip1"},
     "PP\nSCIP2.0\nPP\n",
     500ms,
     [](const std::string& got) { EXPECT_EQ(got, "PP\nE\n\nSCIP2.0\n0\n\n" + A240_PP_REPLY); }},
    {"StreamOnOpen",
     {"stream-on-open"},
     "",
     500ms,
     [](const std::string& got) {
         // Nothing was sent, so an echoed MD command can only come from a stream that was already
         // running.
         EXPECT_GE(occurrences(got, A240_STREAM + SCAN_STATUS), 2) << "no stream met the client";
     }},
};

class UrgSimTcpFault : public ::testing::TestWithParam<TcpFaultCase> {};

}  // namespace

TEST_P(UrgSimTcpFault, WorksAsOnThePty) {
    std::vector<std::string> arguments;
    for (const std::string& fault : GetParam().faults) {
        arguments.insert(arguments.end(), {"--fault", fault});
    }
    TcpSession session = startTcpSession(arguments);
    ASSERT_SESSION(session);
    ASSERT_TRUE(session.client->send(GetParam().send));
    GetParam().check(session.client->readFor(GetParam().readTime));
}

INSTANTIATE_TEST_SUITE_P(Faults, UrgSimTcpFault, ::testing::ValuesIn(TCP_FAULT_CASES),
                         qrk::test::CaseName());

TEST(UrgSimTcp, ExecGetsTheAddressInUrgDevice) {
    ProcessResult run = runProcess(
        {simulatorPath(), "--tcp", "0", "--exec", "sh", "-c", "echo \"$URG_DEVICE\"; exit 3"});
    // The status of the shell command becomes the simulator's own.
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.stdoutText.rfind("127.0.0.1:", 0), 0u);
    // One newline means that the shell's echo is the only line on standard output.
    EXPECT_EQ(std::count(run.stdoutText.begin(), run.stdoutText.end(), '\n'), 1) << run.stdoutText;
}

TEST(UrgSimTcp, ListensOnIpv6Loopback) {
    std::unique_ptr<SimProcess> sim = SimProcess::start({"--tcp", "[::1]:0"});
    // Only a failure to listen skips the test; any other failed start reaches the assertion below.
    if (!sim && lastStartError().find("cannot listen") != std::string::npos) {
        GTEST_SKIP() << "no IPv6 loopback here: " << lastStartError();
    }
    ASSERT_TRUE(sim) << lastStartError();
    EXPECT_EQ(sim->devicePath().rfind("[::1]:", 0), 0u) << sim->devicePath();
    std::unique_ptr<TcpClient> client = TcpClient::connect(sim->devicePath());
    ASSERT_TRUE(client);
    EXPECT_EQ(client->request("PP\n"), A240_PP_REPLY);
}

TEST(UrgSimTcp, PortInUseIsOneLineAndStatusOne) {
    std::unique_ptr<SimProcess> first = SimProcess::start({"--tcp", "0"});
    ASSERT_TRUE(first) << lastStartError();
    const std::string address = first->devicePath();
    const std::string port = address.substr(address.rfind(':') + 1);
    ProcessResult second = runProcess({simulatorPath(), "--tcp", port});
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_EQ(second.stdoutText, "");
    // The message names the full address although only the port was passed.
    EXPECT_EQ(second.stderrText, "urg-sim: --tcp " + address +
                                     ": cannot listen: Address already in use (choose another "
                                     "port, or 0 for a free one)\n");
}

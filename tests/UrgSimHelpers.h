// SPDX-License-Identifier: Apache-2.0
#pragma once

// What urg-sim's program tests share: a simulator with a client on its
// pseudo-terminal, replies compared byte for byte, and the split of a received
// byte stream into checked replies.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ProcessorTime.h"
#include "PtyClient.h"
#include "ReplyFramer.h"
#include "ScipCodec.h"
#include "SimProcess.h"
#include "TcpClient.h"

namespace qrk::test {

// PP of the A240 class, byte for byte.
inline const std::string A240_PP_REPLY =
    "PP\n00P\nMODL:SIM-URG;Z\nDMIN:20;4\nDMAX:5600;_\nARES:1024;\\\nAMIN:44;7\nAMAX:725;o\n"
    "AFRT:384;6\nSCAN:600;e\n\n";

inline const std::string C270_PP_REPLY =
    "PP\n00P\nMODL:SIM-URG-30;j\nDMIN:23;7\nDMAX:30000;G\nARES:1440;^\nAMIN:0;?\nAMAX:1080;Z\n"
    "AFRT:540;0\nSCAN:2400;U\n\n";

// What urg-sim serves for each model it plays, over either link.
struct ModelCase {
    const char* model;
    const std::string& ppReply;
    const char* command;  // an MD of the whole measurable field, unlimited
    std::size_t values;
    long periodMs;
    int fewestInOneSecond;
    int mostInOneSecond;
    const char* wholeScanRequest;  // a GD of every step the model measures
};

// What gtest shows of a case: the model's class.
inline void PrintTo(const ModelCase& c, std::ostream* out) {
    *out << c.model;
}

inline const ModelCase MODEL_CASES[] = {
    {"A240", A240_PP_REPLY, "MD0044072501000", 682, 100, 5, 12, "GD0000076800\n"},
    {"C270", C270_PP_REPLY, "MD0000108001000", 1081, 25, 20, 42, "GD0000108000\n"},
};

// The fixtures' folder, tests/data.
inline const std::string SIM_DATA_DIR = SIM_TEST_DATA_DIR;
inline const std::string REPLAY_STEPS_FILE = SIM_DATA_DIR + "/sim-replay-steps.txt";

// sim-replay-steps.txt, each reading's step worked out by hand for both models
// as AFRT + round(angle * ARES / 360).
struct ReplayStepReading {
    int a240Step;
    int c270Step;
    long rangeMm;
};
inline const ReplayStepReading REPLAY_STEP_READINGS[] = {
    {384, 540, 850},   {640, 900, 1000}, {128, 180, 2000}, {44, 62, 19},
    {725, 1020, 5601}, {512, 720, 20},   {256, 360, 5600}, {414, 582, 1234}};
constexpr long REPLAY_NO_ECHO_CODE = 1;

// The ranges of a whole scan (step 0 to the model's last) that urg-sim serves
// from sim-replay-steps.txt; `a240` or else the C270.
inline std::vector<long> replayStepRangesMm(bool a240) {
    std::vector<long> ranges(a240 ? 769 : 1081, REPLAY_NO_ECHO_CODE);
    for (const ReplayStepReading& reading : REPLAY_STEP_READINGS) {
        ranges[static_cast<std::size_t>(a240 ? reading.a240Step : reading.c270Step)] =
            reading.rangeMm;
    }
    return ranges;
}

// A running urg-sim and a client that has its pseudo-terminal open.
struct Session {
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<PtyClient> client;
};

inline Session startSession(const std::vector<std::string>& arguments) {
    Session session;
    session.sim = SimProcess::start(arguments);
    if (session.sim) {
        session.client = PtyClient::open(session.sim->devicePath());
    }
    return session;
}

// A running urg-sim --tcp on a free loopback port and a client connected to it.
struct TcpSession {
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<TcpClient> client;
};

inline TcpSession startTcpSession(const std::vector<std::string>& arguments) {
    std::vector<std::string> withTcp{"--tcp", "0"};
    withTcp.insert(withTcp.end(), arguments.begin(), arguments.end());
    TcpSession session;
    session.sim = SimProcess::start(withTcp);
    if (session.sim) {
        session.client = TcpClient::connect(session.sim->devicePath());
    }
    return session;
}

#define ASSERT_SESSION(session)                                \
    ASSERT_TRUE((session).sim) << qrk::test::lastStartError(); \
    ASSERT_TRUE((session).client)

// The reply blocks in `bytes`, each up to and including the empty line that
// ends it.
inline std::vector<std::string> replyBlocks(const std::string& bytes) {
    scip::ReplyFramer framer;
    framer.append(bytes);
    std::vector<std::string> blocks;
    while (std::optional<std::string_view> block = framer.nextBlock()) {
        blocks.emplace_back(*block);
    }
    return blocks;
}

// Every reply block in `bytes`, split and checked by the codec.
inline std::vector<scip::ParsedReply> parseReplies(const std::string& bytes) {
    std::vector<scip::ParsedReply> replies;
    for (const std::string& block : replyBlocks(bytes)) {
        replies.push_back(scip::parseReply(block));
    }
    return replies;
}

// How much of one core urg-sim uses over a stretch of wall time: a simulator
// that waits uses next to nothing, one that spins a whole core.
class CoreShareWatch {
  public:
    // Starts the stretch now.
    explicit CoreShareWatch(pid_t pid)
        : pid_(pid),
          wallStart_(std::chrono::steady_clock::now()),
          cpuStart_(processorTimeOf(pid)) {}

    // Processor time over wall time since construction (0.2: a fifth of one
    // core); 1, a whole core, when the process could not be read.
    double sinceStart() const {
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart_;
        std::optional<std::chrono::microseconds> cpuNow = processorTimeOf(pid_);
        if (!cpuStart_ || !cpuNow || wall.count() <= 0) {
            return 1;
        }
        return std::chrono::duration<double>(*cpuNow - *cpuStart_).count() / wall.count();
    }

  private:
    pid_t pid_;
    std::chrono::steady_clock::time_point wallStart_;
    std::optional<std::chrono::microseconds> cpuStart_;
};

// The most of one core a simulator that only waits may use: its wake-ups
// and a clock tick of rounding, far below a spinning loop's whole core.
constexpr double WAITING_CORE_SHARE = 0.2;

// How often `part` occurs in `text`.
inline int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace qrk::test

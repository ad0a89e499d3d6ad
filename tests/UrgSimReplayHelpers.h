// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the tests of urg-sim --replay FILE.mcap share: a recording written in
// a scratch folder, the simulator playing it over a pseudo-terminal or TCP
// with a client on it, and scans read with the moment each one came.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "PtyClient.h"
#include "ScratchFolder.h"
#include "SimProcess.h"
#include "TcpClient.h"
#include "TestRecordings.h"

namespace qrk::test {

// The link a case plays over.
struct LinkCase {
    const char* name;
    bool tcp;
};
inline const LinkCase LINK_CASES[] = {{"Pty", false}, {"Tcp", true}};

// A replay of a recording and a client on it.
struct ReplaySession {
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<ByteClient> client;
};

// Starts urg-sim --replay `path` with `arguments`, over TCP when `tcp`.
inline ReplaySession startReplay(const std::string& path, const std::vector<std::string>& arguments,
                                 bool tcp = false) {
    std::vector<std::string> all{"--replay", path};
    if (tcp) {
        all.insert(all.end(), {"--tcp", "0"});
    }
    all.insert(all.end(), arguments.begin(), arguments.end());
    ReplaySession session;
    session.sim = SimProcess::start(all);
    if (session.sim && tcp) {
        session.client = TcpClient::connect(session.sim->devicePath());
    } else if (session.sim) {
        session.client = PtyClient::open(session.sim->devicePath());
    }
    return session;
}

#define ASSERT_REPLAY(session)                                 \
    ASSERT_TRUE((session).sim) << qrk::test::lastStartError(); \
    ASSERT_TRUE((session).client)

// A scan reply as it came, and when its last byte had come.
struct ArrivedScan {
    std::string reply;
    std::chrono::steady_clock::time_point at;
};

// The next `count` replies, each stamped as readReply() hands it over;
// fewer when one does not come within `timeout`.
inline std::vector<ArrivedScan> readScans(ByteClient& client, std::size_t count,
                                          std::chrono::milliseconds timeout = 2s) {
    std::vector<ArrivedScan> scans;
    while (scans.size() < count) {
        std::optional<std::string> reply = client.readReply(timeout);
        if (!reply) {
            break;
        }
        scans.push_back({*reply, std::chrono::steady_clock::now()});
    }
    return scans;
}

// The 99th percentile of `errors` (the value that 99 % of them do not pass).
inline std::chrono::microseconds percentile99(std::vector<std::chrono::microseconds> errors) {
    if (errors.empty()) {
        return std::chrono::microseconds::zero();
    }
    std::sort(errors.begin(), errors.end());
    const auto rank = static_cast<std::size_t>(std::ceil(0.99 * errors.size())) - 1;
    return errors[rank];
}

// For each scan of the first time through: |its arrival's offset from the
// first scan's - the recorded offset (log times) / speed|. Offsets, not
// neighbouring intervals: a pace a little off adds up over the scans, and
// so shows. `first`: the recorded scan the arrivals start with.
inline std::vector<std::chrono::microseconds> paceErrors(const std::vector<ArrivedScan>& arrived,
                                                         const RecordingContent& recording,
                                                         std::size_t first, double speed) {
    std::vector<std::chrono::microseconds> errors;
    for (std::size_t i = 1; i < arrived.size() && first + i < recording.scans.size(); ++i) {
        const auto recordedOffset = std::chrono::duration<double, std::micro>(
            recording.scans[first + i].arrival - recording.scans[first].arrival);
        const auto arrivedOffset =
            std::chrono::duration<double, std::micro>(arrived[i].at - arrived[0].at);
        errors.emplace_back(
            std::llround(std::abs(arrivedOffset.count() - recordedOffset.count() / speed)));
    }
    return errors;
}

}  // namespace qrk::test

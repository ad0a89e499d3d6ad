#pragma once

// What urg-sim's program tests share: a simulator with a client on its
// pseudo-terminal, replies compared byte for byte, and the split of a received
// byte stream into checked replies.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PtyClient.h"
#include "ScipCodec.h"
#include "SimProcess.h"

namespace qrk::test {

// PP of the A240 class, as the protocol document's simulator profile gives it.
inline const std::string A240_PP_REPLY =
    "PP\n00P\nMODL:SIM-URG;Z\nDMIN:20;4\nDMAX:5600;_\nARES:1024;\\\nAMIN:44;7\nAMAX:725;o\n"
    "AFRT:384;6\nSCAN:600;e\n\n";

inline const std::string C270_PP_REPLY =
    "PP\n00P\nMODL:SIM-URG-30;j\nDMIN:23;7\nDMAX:30000;G\nARES:1440;^\nAMIN:0;?\nAMAX:1080;Z\n"
    "AFRT:540;0\nSCAN:2400;U\n\n";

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

#define ASSERT_SESSION(session)                                \
    ASSERT_TRUE((session).sim) << qrk::test::lastStartError(); \
    ASSERT_TRUE((session).client)

// Every reply block in `bytes`, split and checked by the codec.
inline std::vector<scip::ParsedReply> parseReplies(const std::string& bytes) {
    scip::ReplyFramer framer;
    framer.append(bytes);
    std::vector<scip::ParsedReply> replies;
    while (std::optional<std::string> block = framer.nextBlock()) {
        replies.push_back(scip::parseReply(*block));
    }
    return replies;
}

// How often `part` occurs in `text`.
inline int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace qrk::test

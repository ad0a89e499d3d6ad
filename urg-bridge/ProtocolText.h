// SPDX-License-Identifier: Apache-2.0
#pragma once

// The JSON text messages of the Foxglove WebSocket protocol, as a read-only
// server sends and reads them: serverInfo, advertise, unadvertise and status
// out; subscribe and unsubscribe in, every other op refused. Pure: text in,
// values out.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qrk::bridge {

// The subprotocol names a client may offer; both speak the same protocol.
inline constexpr char SUBPROTOCOL_V1[] = "foxglove.websocket.v1";
inline constexpr char SUBPROTOCOL_SDK[] = "foxglove.sdk.v1";

// What a client is told when data was dropped for it: viewers recognise
// this text.
inline constexpr char SEND_BUFFER_LIMIT_TEXT[] = "Send buffer limit reached";

struct Channel {
    std::uint32_t id = 0;
    std::string topic;
    std::string encoding;        // of the messages: "cdr", "json", ...
    std::string schemaName;      // empty for a channel without a schema
    std::string schema;          // the schema's text, verbatim
    std::string schemaEncoding;  // "ros2msg", "jsonschema"; empty without a schema
};

enum class StatusLevel { Info = 0, Warning = 1, Error = 2 };

std::string serverInfoText(const std::string& name, const std::string& sessionId);
std::string advertiseText(const std::vector<Channel>& channels);
std::string unadvertiseText(const std::vector<std::uint32_t>& channelIds);
std::string statusText(StatusLevel level, const std::string& message);

// The first of the client's offered subprotocols (the header's comma
// separated list) that this server speaks; empty when none.
std::string chooseSubprotocol(const std::string& offered);

struct Subscription {
    std::uint32_t id = 0;  // the client's
    std::uint32_t channelId = 0;
};

// A client's text message, read.
struct ClientRequest {
    enum class Kind { Subscribe, Unsubscribe, Refused };
    Kind kind = Kind::Refused;
    std::vector<Subscription> subscriptions;     // Subscribe
    std::vector<std::uint32_t> subscriptionIds;  // Unsubscribe
    std::string error;                           // Refused: the status text to answer with
};

ClientRequest readClientText(const std::string& text);

}  // namespace qrk::bridge

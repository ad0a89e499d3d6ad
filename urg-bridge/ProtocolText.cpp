// SPDX-License-Identifier: Apache-2.0
#include "ProtocolText.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace qrk::bridge {

namespace {

using nlohmann::json;

// Ops of the protocol that need a capability this server does not offer.
constexpr const char* CAPABILITY_OPS[] = {
    "advertise",
    "unadvertise",
    "setParameters",
    "getParameters",
    "subscribeParameterUpdates",
    "unsubscribeParameterUpdates",
    "callService",
    "fetchAsset",
    "subscribeConnectionGraph",
    "unsubscribeConnectionGraph",
};

// How much of a client's text an error status quotes.
constexpr std::size_t QUOTED_TEXT_LIMIT = 64;

// Quotes and escapes a client's text as a JSON string, cut to 64 bytes plus "...". The cut may
// split a UTF-8 character and the text may be invalid anyway, so bad bytes are replaced; the
// default handler would throw.
std::string quoted(const std::string& text) {
    std::string cut =
        text.size() > QUOTED_TEXT_LIMIT ? text.substr(0, QUOTED_TEXT_LIMIT) + "..." : text;
    return json(cut).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reads an id that must be a whole JSON number fitting 32 bits: 0 and 4294967295 pass, while
// 4294967296, -1, 1.0 and "7" give nullopt, as does a missing field.
std::optional<std::uint32_t> idField(const json& object, const char* name) {
    auto field = object.find(name);
    if (field == object.end() || !field->is_number_integer()) {
        return std::nullopt;
    }
    // The library stores signed and unsigned integers apart. Each is read in its own 64-bit type
    // and checked before narrowing, so a value too large isn't wrapped into some other valid id.
    if (field->is_number_unsigned()) {
        auto value = field->get<std::uint64_t>();
        if (value <= std::numeric_limits<std::uint32_t>::max()) {
            return static_cast<std::uint32_t>(value);
        }
        return std::nullopt;
    }
    auto value = field->get<std::int64_t>();
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

ClientRequest refused(std::string error) {
    ClientRequest request;
    request.kind = ClientRequest::Kind::Refused;
    request.error = std::move(error);
    return request;
}

// One malformed entry refuses the whole message, including the entries before it, so nothing is
// half applied. Whether the channels exist and the ids are free is not checked here but in
// ClientSession::take(). An empty array is valid and asks for nothing.
ClientRequest readSubscribe(const json& message) {
    auto list = message.find("subscriptions");
    if (list == message.end() || !list->is_array()) {
        return refused("subscribe without a \"subscriptions\" array");
    }
    ClientRequest request;
    request.kind = ClientRequest::Kind::Subscribe;
    for (const json& entry : *list) {
        if (!entry.is_object()) {
            return refused("subscribe: a subscription that is no object");
        }
        auto id = idField(entry, "id");
        auto channelId = idField(entry, "channelId");
        if (!id || !channelId) {
            return refused(
                "subscribe: a subscription without an \"id\" and a \"channelId\" "
                "from 0 to 4294967295");
        }
        request.subscriptions.push_back({*id, *channelId});
    }
    return request;
}

ClientRequest readUnsubscribe(const json& message) {
    auto list = message.find("subscriptionIds");
    if (list == message.end() || !list->is_array()) {
        return refused("unsubscribe without a \"subscriptionIds\" array");
    }
    ClientRequest request;
    request.kind = ClientRequest::Kind::Unsubscribe;
    for (const json& entry : *list) {
        // Wrapped in an object so that idField() applies the same range rule to a bare array
        // element.
        json holder = {{"id", entry}};
        auto id = idField(holder, "id");
        if (!id) {
            return refused("unsubscribe: a subscription id that is no number from 0 to 4294967295");
        }
        request.subscriptionIds.push_back(*id);
    }
    return request;
}

}  // namespace

// The empty capabilities list tells clients that the optional operations aren't offered. Both
// arguments must be valid UTF-8, since dump() without a replacing handler throws otherwise.
std::string serverInfoText(const std::string& name, const std::string& sessionId) {
    json message = {{"op", "serverInfo"},
                    {"name", name},
                    {"capabilities", json::array()},
                    {"metadata", json::object()},
                    {"sessionId", sessionId}};
    return message.dump();
}

std::string advertiseText(const std::vector<Channel>& channels) {
    json list = json::array();
    for (const Channel& channel : channels) {
        json entry = {{"id", channel.id},
                      {"topic", channel.topic},
                      {"encoding", channel.encoding},
                      {"schemaName", channel.schemaName},
                      {"schema", channel.schema}};
        // Left out when empty, so the client sees a missing field rather than an empty encoding
        // name.
        if (!channel.schemaEncoding.empty()) {
            entry["schemaEncoding"] = channel.schemaEncoding;
        }
        list.push_back(std::move(entry));
    }
    return json{{"op", "advertise"}, {"channels", std::move(list)}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

std::string unadvertiseText(const std::vector<std::uint32_t>& channelIds) {
    return json{{"op", "unadvertise"}, {"channelIds", channelIds}}.dump();
}

// The level is sent as the enum's number, so the enum's values are part of what clients see. The
// message may quote outside text, hence the replacing of invalid bytes.
std::string statusText(StatusLevel level, const std::string& message) {
    return json{{"op", "status"}, {"level", static_cast<int>(level)}, {"message", message}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

// Returns the first supported name in the client's own order, or an empty string if there is none.
// For "a, b" the pieces are "a" and " b", trimmed to "b"; start then becomes 5, past the size of
// 4, and the loop ends. The comparison is exact, including case.
std::string chooseSubprotocol(const std::string& offered) {
    std::size_t start = 0;
    while (start <= offered.size()) {
        std::size_t end = offered.find(',', start);
        if (end == std::string::npos) {
            end = offered.size();
        }
        std::string name = offered.substr(start, end - start);
        const auto notSpace = [](char c) { return c != ' ' && c != '\t'; };
        name.erase(name.begin(), std::find_if(name.begin(), name.end(), notSpace));
        // base() turns the reverse iterator into the position just after the last character kept,
        // so the erase takes the trailing blanks alone.
        name.erase(std::find_if(name.rbegin(), name.rend(), notSpace).base(), name.end());
        if (name == SUBPROTOCOL_V1 || name == SUBPROTOCOL_SDK) {
            return name;
        }
        start = end + 1;
    }
    return {};
}

// Turns every kind of bad input into a Refused request whose error the session sends back, so
// callers need no separate error path.
ClientRequest readClientText(const std::string& text) {
    // With exceptions off, a syntax error gives a discarded value, which the next test catches.
    json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        return refused("a client message that is no JSON object: " + quoted(text));
    }
    auto op = message.find("op");
    if (op == message.end() || !op->is_string()) {
        return refused("a client message without an \"op\": " + quoted(text));
    }
    const std::string name = op->get<std::string>();
    if (name == "subscribe") {
        return readSubscribe(message);
    }
    if (name == "unsubscribe") {
        return readUnsubscribe(message);
    }
    // Separates operations the protocol knows from made-up ones, so "callService" is answered as
    // not served and "foo" as unknown.
    for (const char* capabilityOp : CAPABILITY_OPS) {
        if (name == capabilityOp) {
            return refused("op " + quoted(name) +
                           " is not served: this server is read-only (capabilities [])");
        }
    }
    return refused("unknown op " + quoted(name));
}

}  // namespace qrk::bridge

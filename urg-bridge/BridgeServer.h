// SPDX-License-Identifier: Apache-2.0
#pragma once

// The Foxglove WebSocket server: accepts clients, advertises the channels,
// and hands each message to every client subscribed to its channel. Every
// call is made on the network thread (the io_context's); other threads post
// to it. Sending never blocks: each client has its own bounded queue (see
// SendQueue.h), so a slow client delays nobody else.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>

#include "ClientSession.h"
#include "ProtocolText.h"
#include "ServerLimits.h"

namespace qrk::bridge {

class BridgeServer {
  public:
    using Say = std::function<void(const std::string&)>;

    // `say` gets one line for each client that comes, goes or is refused.
    BridgeServer(boost::asio::io_context& io, const ServerLimits& limits, std::string name,
                 Say say);

    // Binds and listens; false with `error` set ("ADDRESS:PORT: cause").
    bool listen(const boost::asio::ip::tcp::endpoint& at, std::string& error);
    boost::asio::ip::tcp::endpoint localEndpoint() const;

    // Channels come and go; each client is told.
    void advertise(const std::vector<Channel>& channels);
    void unadvertise(const std::vector<std::uint32_t>& channelIds);
    // A message to every subscriber of `channelId`; `logTimeNs` goes in
    // each client's frame header.
    void publish(std::uint32_t channelId, std::uint64_t logTimeNs, const SharedPayload& payload);
    // The channel's one message, which every new subscriber gets at once
    // (static transforms: the protocol does not latch).
    void setLatched(std::uint32_t channelId, std::uint64_t logTimeNs, SharedPayload payload);
    void status(StatusLevel level, const std::string& message);

    // Stops accepting, closes every client (each gets the close frame after
    // its control messages; one that does not take it within the grace is
    // cut off), then calls `done`.
    void stop(std::function<void()> done);

    std::size_t clients() const { return clients_.size(); }

    // For the clients.
    bool admit(const ClientSession& client);
    void joined(const std::shared_ptr<ClientSession>& client);
    void left(ClientSession& client, bool admitted, const std::string& why);
    const Channel* findChannel(std::uint32_t channelId) const;
    void subscribed(ClientSession& client, std::uint32_t channelId);
    void say(const std::string& line) const { say_(line); }

  private:
    struct Latched {
        std::uint64_t logTimeNs = 0;
        SharedPayload payload;
    };

    void acceptNext();
    void finishStopWhenEmpty();

    boost::asio::io_context& io_;
    const ServerLimits limits_;
    const std::string name_;
    const std::string sessionId_;
    Say say_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer graceTimer_;
    std::map<std::uint32_t, Channel> channels_;
    std::map<std::uint32_t, Latched> latched_;
    // Every connection, from its accept to its end; `admitted_` of them are
    // clients (or upgrading to be).
    std::list<std::shared_ptr<ClientSession>> connections_;
    std::list<std::shared_ptr<ClientSession>> clients_;
    std::size_t admitted_ = 0;
    bool stopping_ = false;
    std::function<void()> stopped_;
};

}  // namespace qrk::bridge

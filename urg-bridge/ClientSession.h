// SPDX-License-Identifier: Apache-2.0
#pragma once

// One client of the server: its HTTP upgrade (the subprotocol chosen, or the
// connection refused with 400 or 503), its subscriptions, and its send
// queue, written one message at a time. Lives on the server's network
// thread, owned by the server while it is connected.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "ProtocolText.h"
#include "SendQueue.h"
#include "ServerLimits.h"

namespace qrk::bridge {

class BridgeServer;

class ClientSession : public std::enable_shared_from_this<ClientSession> {
  public:
    ClientSession(boost::asio::ip::tcp::socket socket, BridgeServer& server,
                  const ServerLimits& limits);

    // Reads the upgrade request; the session then keeps itself alive
    // through its pending operations until it ends.
    void start();

    // "ADDRESS:PORT" of the client, for the server's lines.
    const std::string& peer() const { return peer_; }

    // Queues a control message (serverInfo, advertise, status, ...); a
    // client whose control queue is full is closed.
    void sendText(std::string text);
    // Queues a message of `channelId` when the client subscribes to it.
    void sendData(std::uint32_t channelId, std::uint64_t logTimeNs, const SharedPayload& payload);
    // Queues a message for the subscription to `channelId` alone, if any.
    bool subscribedTo(std::uint32_t channelId) const;
    // Forgets the subscriptions to a channel that is gone.
    void dropChannel(std::uint32_t channelId);

    // Sends what control messages are queued, then the WebSocket close
    // (going away); data not yet sent is dropped.
    void close();
    // Closes the connection at once.
    void abort();

  private:
    void onRequest(boost::beast::error_code error);
    void refuse(boost::beast::http::status status, const std::string& why);
    void onAccepted(boost::beast::error_code error);
    void readNext();
    void onRead(boost::beast::error_code error, std::size_t bytes);
    void take(const ClientRequest& request);
    void writeNext();
    void onWritten(boost::beast::error_code error);
    void end(const std::string& why);

    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    BridgeServer& server_;
    const ServerLimits& limits_;
    std::string peer_;
    boost::beast::flat_buffer readBuffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> request_;

    SendQueue queue_;
    DropNotice dropNotice_;
    // Subscriptions: the client's id for each channel, and back.
    std::map<std::uint32_t, std::uint32_t> byChannel_;
    std::map<std::uint32_t, std::uint32_t> bySubscription_;

    bool admitted_ = false;
    bool open_ = false;
    bool writing_ = false;
    bool closing_ = false;
    bool ended_ = false;
    std::string textInFlight_;
    DataMessage dataInFlight_;
};

}  // namespace qrk::bridge

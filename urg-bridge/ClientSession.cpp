// SPDX-License-Identifier: Apache-2.0
#include "ClientSession.h"

#include <array>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "BridgeServer.h"

namespace qrk::bridge {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// An upgrade request is a GET with headers only.
constexpr std::uint32_t REQUEST_HEADER_LIMIT_BYTES = 8 * 1024;

std::string endpointText(const asio::ip::tcp::socket& socket) {
    beast::error_code error;
    const auto remote = socket.remote_endpoint(error);
    if (error) {
        return "a client";
    }
    const std::string address = remote.address().to_string();
    return (remote.address().is_v6() ? "[" + address + "]" : address) + ":" +
           std::to_string(remote.port());
}

}  // namespace

// The peer's address is read now and kept, because it can't be asked for once the socket is
// closed, and lines about the client are still written then. Failing to set a socket option is
// ignored: the connection works without it.
ClientSession::ClientSession(asio::ip::tcp::socket socket, BridgeServer& server,
                             const ServerLimits& limits)
    : ws_(std::move(socket)), server_(server), limits_(limits), queue_(limits.queue) {
    peer_ = endpointText(beast::get_lowest_layer(ws_).socket());
    beast::error_code ignored;
    auto& connection = beast::get_lowest_layer(ws_).socket();
    connection.set_option(asio::ip::tcp::no_delay(true), ignored);
    // Bytes handed to the kernel are out of the queue's reach and can't be dropped any more, so
    // this size adds to what a slow client may lag behind.
    connection.set_option(asio::socket_base::send_buffer_size(limits.socketSendBufferBytes),
                          ignored);
}

// Needs the session to be owned by a shared_ptr already, since shared_from_this is called here;
// that is why the constructor doesn't start the read itself.
void ClientSession::start() {
    request_.emplace();
    request_->header_limit(REQUEST_HEADER_LIMIT_BYTES);
    // One deadline covers reading the request and, as nothing resets it on that path, writing a
    // refusal.
    beast::get_lowest_layer(ws_).expires_after(limits_.handshakeTimeout);
    http::async_read(ws_.next_layer(), readBuffer_, *request_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                         self->onRequest(error);
                     });
}

// Checks run from the cheapest to the scarce one: a WebSocket upgrade, a known subprotocol, then a
// place on the server. A request with no subprotocol header yields an empty offer and is refused
// like an unknown one.
void ClientSession::onRequest(beast::error_code error) {
    if (error) {
        end(error == beast::error::timeout ? "sent no upgrade request in time"
                                           : "closed before its upgrade: " + error.message());
        return;
    }
    const auto& request = request_->get();
    if (!websocket::is_upgrade(request)) {
        refuse(http::status::bad_request,
               "This is a Foxglove WebSocket server: connect to it with ws:// and the "
               "subprotocol foxglove.websocket.v1.");
        return;
    }
    const std::string offered(request[http::field::sec_websocket_protocol]);
    const std::string subprotocol = chooseSubprotocol(offered);
    if (subprotocol.empty()) {
        refuse(http::status::bad_request,
               std::string("Unsupported subprotocol: this server speaks ") + SUBPROTOCOL_V1 +
                   " and " + SUBPROTOCOL_SDK + ".");
        return;
    }
    if (!server_.admit(*this)) {
        refuse(http::status::service_unavailable, "Too many clients: this server serves " +
                                                      std::to_string(limits_.maxClients) +
                                                      " at once.");
        return;
    }
    // Remembered from here, before the upgrade is finished, so that end() reports the session as
    // admitted even if the handshake then fails.
    admitted_ = true;
    // The WebSocket stream runs its own timeouts from here on; the TCP stream's deadline must be
    // off, or it would cut the connection in the middle of a session.
    beast::get_lowest_layer(ws_).expires_never();
    // The last value turns on keep-alive pings, so a client that sends nothing but answers them
    // isn't taken for idle.
    ws_.set_option(
        websocket::stream_base::timeout{limits_.handshakeTimeout, limits_.idleTimeout, true});
    // The subprotocol is captured by value because the decorator runs later, while the response is
    // built. The reply has to name the protocol chosen, or clients that offered some may reject
    // the connection.
    ws_.set_option(websocket::stream_base::decorator([subprotocol](websocket::response_type& res) {
        res.set(http::field::server, "urg-bridge");
        res.set(http::field::sec_websocket_protocol, subprotocol);
    }));
    ws_.read_message_max(limits_.maxClientMessageBytes);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code acceptError) {
        self->onAccepted(acceptError);
    });
}

void ClientSession::refuse(http::status status, const std::string& why) {
    // Held by a shared_ptr that the completion handler copies, because async_write doesn't keep
    // the message alive itself. The 11 stands for HTTP/1.1.
    auto response = std::make_shared<http::response<http::string_body>>(status, 11);
    response->set(http::field::server, "urg-bridge");
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->keep_alive(false);
    response->body() = why + "\n";
    // Sets Content-Length from the body, so it must come after the body is filled in.
    response->prepare_payload();
    server_.say(peer_ + " refused (HTTP " + std::to_string(static_cast<unsigned>(status)) +
                "): " + why);
    http::async_write(ws_.next_layer(), *response,
                      [self = shared_from_this(), response](beast::error_code, std::size_t) {
                          beast::error_code ignored;
                          beast::get_lowest_layer(self->ws_).socket().shutdown(
                              asio::ip::tcp::socket::shutdown_send, ignored);
                          self->end({});
                      });
}

void ClientSession::onAccepted(beast::error_code error) {
    if (error) {
        end("WebSocket upgrade failed: " + error.message());
        return;
    }
    // Set before joined(), because sendText() and writeNext() do nothing on a session that isn't
    // open.
    open_ = true;
    request_.reset();
    server_.joined(shared_from_this());
    readNext();
}

void ClientSession::readNext() {
    ws_.async_read(readBuffer_,
                   [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                       self->onRead(error, bytes);
                   });
}

// Handles one finished read and starts the next, so one read is pending at a time. An error ends
// the session and the chain of reads with it; a message that can't be used is answered with an
// error status and the connection stays.
void ClientSession::onRead(beast::error_code error, std::size_t) {
    if (error) {
        if (error == websocket::error::closed) {
            end("closed the connection");
        } else if (error == beast::error::timeout) {
            end("dropped: it did not read or answer a ping for " +
                std::to_string(limits_.idleTimeout.count()) + " ms");
        } else if (error == websocket::error::message_too_big) {
            end("dropped: it sent a message over " + std::to_string(limits_.maxClientMessageBytes) +
                " bytes");
        } else {
            end("gone: " + error.message());
        }
        return;
    }
    if (!ws_.got_text()) {
        readBuffer_.consume(readBuffer_.size());
        sendText(statusText(StatusLevel::Error,
                            "binary messages are not taken: this server is read-only "
                            "(capabilities [])"));
    } else {
        const std::string text = beast::buffers_to_string(readBuffer_.data());
        readBuffer_.consume(readBuffer_.size());
        take(readClientText(text));
    }
    // Answering may have ended the session, as sendText() aborts when the control queue is full.
    if (!ended_) {
        readNext();
    }
}

// Judges the entries of a request one by one: a bad one gets an error status and the rest still
// count. With channel 3 held under id 7, asking for channel 3 as id 8 fails, and so does asking
// for channel 4 as id 7.
void ClientSession::take(const ClientRequest& request) {
    switch (request.kind) {
        case ClientRequest::Kind::Refused:
            sendText(statusText(StatusLevel::Error, request.error));
            return;
        case ClientRequest::Kind::Subscribe:
            for (const Subscription& wanted : request.subscriptions) {
                std::string fault;
                if (!server_.findChannel(wanted.channelId)) {
                    fault = "no channel " + std::to_string(wanted.channelId);
                } else if (byChannel_.count(wanted.channelId) != 0) {
                    fault =
                        "channel " + std::to_string(wanted.channelId) + " is subscribed already";
                } else if (bySubscription_.count(wanted.id) != 0) {
                    fault = "subscription id " + std::to_string(wanted.id) + " is in use already";
                }
                if (!fault.empty()) {
                    sendText(statusText(StatusLevel::Error, "subscribe: " + fault));
                    continue;
                }
                // Both maps change together and before the server is told, since sendData() looks
                // the channel up here and would discard a message sent from within subscribed().
                byChannel_[wanted.channelId] = wanted.id;
                bySubscription_[wanted.id] = wanted.channelId;
                server_.subscribed(*this, wanted.channelId);
            }
            return;
        case ClientRequest::Kind::Unsubscribe:
            for (std::uint32_t id : request.subscriptionIds) {
                auto found = bySubscription_.find(id);
                if (found == bySubscription_.end()) {
                    sendText(statusText(StatusLevel::Error,
                                        "unsubscribe: no subscription " + std::to_string(id)));
                    continue;
                }
                byChannel_.erase(found->second);
                bySubscription_.erase(found);
            }
            return;
    }
}

// Control messages aren't dropped to make room as data is: a client that leaves so many unread
// that the queue refuses one is disconnected.
void ClientSession::sendText(std::string text) {
    if (ended_ || !open_) {
        return;
    }
    if (!queue_.pushControl(std::move(text))) {
        server_.say(peer_ + " dropped: it took no control messages for too long");
        abort();
        return;
    }
    writeNext();
}

bool ClientSession::subscribedTo(std::uint32_t channelId) const {
    return byChannel_.count(channelId) != 0;
}

void ClientSession::sendData(std::uint32_t channelId, std::uint64_t logTimeNs,
                             const SharedPayload& payload) {
    auto found = byChannel_.find(channelId);
    if (ended_ || closing_ || found == byChannel_.end()) {
        return;
    }
    // The header carries this client's own subscription id, not the channel id, so it is built per
    // client while the payload is shared.
    const std::size_t dropped = queue_.pushData({dataHeader(found->second, logTimeNs), payload});
    // The notice is rate-limited by due(), so a client that lags constantly doesn't get a warning
    // for each lost message.
    if (dropped > 0 && dropNotice_.due(DropNotice::Clock::now())) {
        server_.say(peer_ + " falls behind: its oldest messages are dropped");
        sendText(statusText(StatusLevel::Warning, SEND_BUFFER_LIMIT_TEXT));
    }
    writeNext();
}

void ClientSession::dropChannel(std::uint32_t channelId) {
    auto found = byChannel_.find(channelId);
    if (found != byChannel_.end()) {
        // The subscription id is read through the iterator, so this erase must come before the one
        // that invalidates it.
        bySubscription_.erase(found->second);
        byChannel_.erase(found);
    }
}

// Starts the next write if none is running, as the stream allows one at a time. Control text goes
// first, then data, and the close frame once no control text is left. With two texts queued at
// close(), both are sent before the closing handshake.
void ClientSession::writeNext() {
    if (writing_ || ended_ || !open_) {
        return;
    }
    auto self = shared_from_this();
    auto done = [self](beast::error_code error, std::size_t) { self->onWritten(error); };
    if (queue_.hasControl()) {
        writing_ = true;
        // Moved into a member because the buffer only points at the bytes, which must outlive the
        // write; the same holds for dataInFlight_.
        textInFlight_ = queue_.popControl();
        ws_.text(true);
        ws_.async_write(asio::buffer(textInFlight_), std::move(done));
    } else if (!queue_.empty() && !closing_) {
        writing_ = true;
        dataInFlight_ = queue_.popData();
        // Two buffers form one binary message, so header and payload needn't be copied together.
        const std::array<asio::const_buffer, 2> frame{asio::buffer(dataInFlight_.header),
                                                      asio::buffer(*dataInFlight_.payload)};
        ws_.binary(true);
        ws_.async_write(frame, std::move(done));
    } else if (closing_) {
        // Stays set to the end, so nothing is written after the close frame.
        writing_ = true;
        ws_.async_close(websocket::close_code::going_away,
                        [self](beast::error_code) { self->end("closed: the server stops"); });
    }
}

void ClientSession::onWritten(beast::error_code error) {
    writing_ = false;
    // Lets go of the shared payload now rather than when the next data message replaces it.
    dataInFlight_.payload.reset();
    if (error) {
        end("gone while sending: " + error.message());
        return;
    }
    writeNext();
}

// Before the upgrade is complete there is no WebSocket to close, so the connection is cut.
// Otherwise a write in progress is left to finish, and onWritten() carries on to the close.
void ClientSession::close() {
    if (ended_) {
        return;
    }
    if (!open_) {
        abort();
        return;
    }
    closing_ = true;
    queue_.clearData();
    writeNext();
}

void ClientSession::abort() {
    if (ended_) {
        return;
    }
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    end({});
}

// The single way out. A broken connection can fail the pending read and the pending write both;
// the flag, set first, makes the second call do nothing, so left() is called once. The reason is
// passed on only if the session had opened.
void ClientSession::end(const std::string& why) {
    if (ended_) {
        return;
    }
    ended_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    server_.left(*this, admitted_, open_ ? why : std::string());
}

}  // namespace qrk::bridge

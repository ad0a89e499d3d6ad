// SPDX-License-Identifier: Apache-2.0
#include "BridgeServer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <boost/asio/post.hpp>

namespace qrk::bridge {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

std::string addressText(const tcp::endpoint& endpoint) {
    const std::string address = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" +
           std::to_string(endpoint.port());
}

// Fixed for the process's life, and different from one run to the next, so
// that a viewer sees a restarted server as a new session.
std::string newSessionId() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

BridgeServer::BridgeServer(asio::io_context& io, const ServerLimits& limits, std::string name,
                           Say say)
    : io_(io),
      limits_(limits),
      name_(std::move(name)),
      sessionId_(newSessionId()),
      say_(std::move(say)),
      acceptor_(io),
      graceTimer_(io) {}

// Each step runs only if the ones before it succeeded, so code holds the first failure. Both
// options have to be set before bind() to serve their purpose.
bool BridgeServer::listen(const tcp::endpoint& at, std::string& error) {
    boost::system::error_code code;
    acceptor_.open(at.protocol(), code);
    if (!code) {
        // Lets a restarted server bind while connections of the previous run linger in TIME_WAIT.
        acceptor_.set_option(tcp::acceptor::reuse_address(true), code);
    }
    if (!code && at.address().is_v6()) {
        // [::] means IPv6 only here; an IPv4 client connects to 0.0.0.0.
        acceptor_.set_option(asio::ip::v6_only(true), code);
    }
    if (!code) {
        acceptor_.bind(at, code);
    }
    if (!code) {
        acceptor_.listen(asio::socket_base::max_listen_connections, code);
    }
    if (code) {
        error = addressText(at) + ": " + code.message();
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        return false;
    }
    acceptNext();
    return true;
}

tcp::endpoint BridgeServer::localEndpoint() const {
    boost::system::error_code ignored;
    return acceptor_.local_endpoint(ignored);
}

void BridgeServer::acceptNext() {
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
        // Closing the acceptor aborts a pending accept; stopping_ catches one that had already
        // completed when stop() ran.
        if (error == asio::error::operation_aborted || stopping_) {
            return;
        }
        if (!error) {
            // connections_ counts sessions not yet admitted as well as admitted ones. With 4
            // clients and 2 pending allowed, a seventh connection is closed at once.
            if (connections_.size() >= limits_.maxClients + limits_.maxPendingConnections) {
                boost::system::error_code ignored;
                socket.close(ignored);
            } else {
                auto client = std::make_shared<ClientSession>(std::move(socket), *this, limits_);
                // Listed before start(), so that left() can find the session however soon it ends.
                connections_.push_back(client);
                client->start();
            }
        }
        acceptNext();
    });
}

bool BridgeServer::admit(const ClientSession&) {
    // The place is taken here and not in joined(), so two sessions between the two calls cannot
    // share the last one. left() gives it back when told that the session was admitted.
    if (stopping_ || admitted_ >= limits_.maxClients) {
        return false;
    }
    ++admitted_;
    return true;
}

void BridgeServer::joined(const std::shared_ptr<ClientSession>& client) {
    clients_.push_back(client);
    say_(client->peer() + " connected (" + std::to_string(clients_.size()) + " of " +
         std::to_string(limits_.maxClients) + " clients)");
    // The server information goes out ahead of the channels, and a client that joins late learns
    // of all current ones from channels_.
    client->sendText(serverInfoText(name_, sessionId_));
    std::vector<Channel> all;
    for (const auto& entry : channels_) {
        all.push_back(entry.second);
    }
    if (!all.empty()) {
        client->sendText(advertiseText(all));
    }
}

void BridgeServer::left(ClientSession& client, bool admitted, const std::string& why) {
    if (admitted) {
        --admitted_;
    }
    const auto same = [&client](const std::shared_ptr<ClientSession>& entry) {
        return entry.get() == &client;
    };
    // Keeps the object alive while its caller runs.
    std::shared_ptr<ClientSession> keep;
    auto found = std::find_if(connections_.begin(), connections_.end(), same);
    if (found != connections_.end()) {
        keep = *found;
        connections_.erase(found);
    }
    // A session that never joined is only in connections_, and this then removes nothing.
    clients_.remove_if(same);
    if (!why.empty()) {
        say_(client.peer() + " " + why);
    }
    finishStopWhenEmpty();
}

// The pointer goes into channels_ and dangles once unadvertise() erases that channel.
const Channel* BridgeServer::findChannel(std::uint32_t channelId) const {
    auto found = channels_.find(channelId);
    return found == channels_.end() ? nullptr : &found->second;
}

void BridgeServer::subscribed(ClientSession& client, std::uint32_t channelId) {
    auto found = latched_.find(channelId);
    if (found != latched_.end()) {
        client.sendData(channelId, found->second.logTimeNs, found->second.payload);
    }
}

void BridgeServer::advertise(const std::vector<Channel>& channels) {
    for (const Channel& channel : channels) {
        channels_[channel.id] = channel;
    }
    const std::string text = advertiseText(channels);
    for (const auto& client : clients_) {
        client->sendText(text);
    }
}

void BridgeServer::unadvertise(const std::vector<std::uint32_t>& channelIds) {
    for (std::uint32_t id : channelIds) {
        // Forgotten before any client is told, so a client that joins or subscribes afterwards is
        // not offered it.
        channels_.erase(id);
        latched_.erase(id);
    }
    const std::string text = unadvertiseText(channelIds);
    // Sending may end a client (a full control queue): walk a copy.
    const auto clients = clients_;
    for (const auto& client : clients) {
        for (std::uint32_t id : channelIds) {
            client->dropChannel(id);
        }
        client->sendText(text);
    }
}

void BridgeServer::publish(std::uint32_t channelId, std::uint64_t logTimeNs,
                           const SharedPayload& payload) {
    // The copied list also holds a reference to each session, so one that ends while being sent to
    // stays valid until the walk is over.
    const auto clients = clients_;
    for (const auto& client : clients) {
        client->sendData(channelId, logTimeNs, payload);
    }
}

void BridgeServer::setLatched(std::uint32_t channelId, std::uint64_t logTimeNs,
                              SharedPayload payload) {
    // Replaces the previous message and sends nothing: a client already subscribed does not get
    // it, one that subscribes later does, through subscribed().
    latched_[channelId] = Latched{logTimeNs, std::move(payload)};
}

void BridgeServer::status(StatusLevel level, const std::string& message) {
    const std::string text = statusText(level, message);
    const auto clients = clients_;
    for (const auto& client : clients) {
        client->sendText(text);
    }
}

void BridgeServer::stop(std::function<void()> done) {
    if (stopping_) {
        return;
    }
    // This and stopped_ are set before any session is closed, so that they already hold should
    // left() run inside close().
    stopping_ = true;
    stopped_ = std::move(done);
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    // Sessions get closeGrace to close by themselves; those left when it expires are aborted.
    graceTimer_.expires_after(limits_.closeGrace);
    graceTimer_.async_wait([this](boost::system::error_code error) {
        if (error) {
            return;
        }
        const auto connections = connections_;
        for (const auto& connection : connections) {
            connection->abort();
        }
    });
    const auto connections = connections_;
    for (const auto& connection : connections) {
        connection->close();
    }
    // Needed when there was no connection to close. If left() has already finished the stop,
    // stopped_ is empty and this does nothing, so done runs once.
    finishStopWhenEmpty();
}

void BridgeServer::finishStopWhenEmpty() {
    if (!stopping_ || !connections_.empty() || !stopped_) {
        return;
    }
    // A pending timer would hold io_.run() until the grace period ended.
    graceTimer_.cancel();
    // A moved-from std::function may still hold something, so it is cleared by hand; stopped_
    // being empty is what marks the stop as finished.
    auto done = std::move(stopped_);
    stopped_ = nullptr;
    // After the caller's handler has returned.
    asio::post(io_, std::move(done));
}

}  // namespace qrk::bridge

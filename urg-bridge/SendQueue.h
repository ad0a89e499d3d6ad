// SPDX-License-Identifier: Apache-2.0
#pragma once

// What waits to go to one client: its control messages (JSON text) in a
// small queue of their own, and its data messages (binary) in a queue bounded
// in bytes and in count. A data message that does not fit pushes out the
// oldest ones: a viewer shows the latest scan, and a client that cannot keep
// up must never hold back the sensor or the other clients. Control messages
// are never dropped; a client whose control queue overflows is given up.
//
// Not thread-safe: one client's queue lives on the server's network thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qrk::bridge {

// A payload shared by every client it goes to; only its header is per client.
using SharedPayload = std::shared_ptr<const std::vector<std::uint8_t>>;

// The binary message-data frame's header: opcode 0x01, the client's
// subscription id (u32 LE), the log time in ns (u64 LE).
using DataHeader = std::array<std::uint8_t, 13>;
DataHeader dataHeader(std::uint32_t subscriptionId, std::uint64_t logTimeNs);

struct DataMessage {
    DataHeader header{};
    SharedPayload payload;
    std::size_t bytes() const { return header.size() + (payload ? payload->size() : 0); }
};

struct SendQueueLimits {
    std::size_t dataBytes = 8 * 1024 * 1024;
    std::size_t dataMessages = 1024;
    std::size_t controlMessages = 256;
};

class SendQueue {
  public:
    explicit SendQueue(const SendQueueLimits& limits) : limits_(limits) {}

    // Adds a data message, dropping the oldest queued ones until it fits
    // (the newest is always kept, even when alone it is over the byte
    // bound). Returns how many were dropped.
    std::size_t pushData(DataMessage message);
    // Adds a control message. False when the control queue is full: the
    // message is not taken and the client should be closed.
    bool pushControl(std::string text);

    bool empty() const { return control_.empty() && data_.empty(); }
    bool hasControl() const { return !control_.empty(); }
    std::string popControl();
    DataMessage popData();

    // Drops every queued data message (a client being closed needs none).
    void clearData();

    std::size_t dataBytes() const { return dataBytes_; }
    std::size_t dataMessages() const { return data_.size(); }
    std::uint64_t droppedTotal() const { return droppedTotal_; }

  private:
    SendQueueLimits limits_;
    std::deque<std::string> control_;
    std::deque<DataMessage> data_;
    std::size_t dataBytes_ = 0;
    std::uint64_t droppedTotal_ = 0;
};

// When to tell a client that data was dropped for it: at the first drop,
// then at most once per interval.
class DropNotice {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds INTERVAL{2500};

    // True when a drop at `now` is to be told.
    bool due(Clock::time_point now);

  private:
    bool told_ = false;
    Clock::time_point lastToldAt_{};
};

}  // namespace qrk::bridge

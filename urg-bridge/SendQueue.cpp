// SPDX-License-Identifier: Apache-2.0
#include "SendQueue.h"

#include <utility>

namespace qrk::bridge {

// Shifts build each number low byte first, whatever the host's byte order: subscription id 0x0102
// becomes 02 01 00 00 in bytes 1 to 4, and the log time fills bytes 5 to 12.
DataHeader dataHeader(std::uint32_t subscriptionId, std::uint64_t logTimeNs) {
    constexpr std::uint8_t MESSAGE_DATA_OPCODE = 0x01;
    DataHeader header{};
    header[0] = MESSAGE_DATA_OPCODE;
    for (std::size_t i = 0; i < 4; ++i) {
        header[1 + i] = static_cast<std::uint8_t>(subscriptionId >> (8 * i));
    }
    for (std::size_t i = 0; i < 8; ++i) {
        header[5 + i] = static_cast<std::uint8_t>(logTimeNs >> (8 * i));
    }
    return header;
}

std::size_t SendQueue::pushData(DataMessage message) {
    std::size_t dropped = 0;
    const std::size_t bytes = message.bytes();
    // The test for an empty queue ends the loop when the message alone is over the byte bound.
    // With a bound of 100, 40 and 50 queued and 30 new, 120 is too much: the 40 goes, 80 fits, one
    // dropped.
    while (!data_.empty() &&
           (data_.size() >= limits_.dataMessages || dataBytes_ + bytes > limits_.dataBytes)) {
        dataBytes_ -= data_.front().bytes();
        data_.pop_front();
        ++dropped;
    }
    dataBytes_ += bytes;
    data_.push_back(std::move(message));
    droppedTotal_ += dropped;
    return dropped;
}

bool SendQueue::pushControl(std::string text) {
    if (control_.size() >= limits_.controlMessages) {
        return false;
    }
    control_.push_back(std::move(text));
    return true;
}

// Needs hasControl() to be true: front() of an empty deque is undefined.
std::string SendQueue::popControl() {
    std::string text = std::move(control_.front());
    control_.pop_front();
    return text;
}

// Needs dataMessages() above zero, for the same reason as popControl().
DataMessage SendQueue::popData() {
    DataMessage message = std::move(data_.front());
    data_.pop_front();
    dataBytes_ -= message.bytes();
    return message;
}

void SendQueue::clearData() {
    data_.clear();
    dataBytes_ = 0;
}

bool DropNotice::due(Clock::time_point now) {
    // The time moves only when a notice is given, so steady drops cannot keep putting off the next
    // one.
    if (told_ && now - lastToldAt_ < INTERVAL) {
        return false;
    }
    told_ = true;
    lastToldAt_ = now;
    return true;
}

}  // namespace qrk::bridge

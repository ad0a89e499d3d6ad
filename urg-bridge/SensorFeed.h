// SPDX-License-Identifier: Apache-2.0
#pragma once

// One sensor's stream, read on a thread of its own and turned into the
// recording's messages: each scan as its LaserScan (and, where asked, its
// raw reply), the link's health as a DiagnosticArray about once a second and
// at each event. The
// messages go to a sink, which hands them to the server's thread; nothing
// here waits for a client. A lost sensor ends its feed (no reconnect); a
// stop ends the stream with QT.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <urg/Sensor.h>

#include "HealthDiagnostics.h"
#include "LaserScanMessage.h"
#include "SendQueue.h"
#include "SessionMetadata.h"

namespace qrk::bridge {

// Where a feed's messages go. Called from the feed's thread.
class FeedSink {
  public:
    virtual ~FeedSink() = default;
    // `logTimeNs`: when the message's data came, on the host's wall clock.
    virtual void message(std::uint32_t channelId, std::uint64_t logTimeNs,
                         SharedPayload payload) = 0;
    // The feed's sensor is lost; `why` is the library's text. Its last
    // message has been handed over.
    virtual void lost(std::size_t feed, const std::string& why) = 0;
    // A line for the user (stderr).
    virtual void say(const std::string& line) = 0;
};

struct FeedChannels {
    std::uint32_t laserScan = 0;
    // Shared by every sensor, as /diagnostics is: each sensor's status has
    // its own name.
    std::uint32_t diagnostics = 0;
    std::optional<std::uint32_t> rawScan;
};

class SensorFeed {
  public:
    // `sensor` is open and streaming; `found` is what open() read of it.
    // `frameId` goes into each scan's header.
    SensorFeed(std::size_t index, std::string name, Sensor sensor, record::SessionSensor found,
               std::string frameId, FeedChannels channels, FeedSink& sink);
    ~SensorFeed();  // as stop() and join()
    SensorFeed(const SensorFeed&) = delete;
    SensorFeed& operator=(const SensorFeed&) = delete;

    void run();
    // Asks the thread to end the stream (QT) and leave; does not wait.
    void stop() { stopWanted_ = true; }
    // Waits for the thread to leave: within about 0.4 s of stop().
    void join();

    const std::string& name() const { return name_; }
    const FeedChannels& channels() const { return channels_; }

  private:
    using Clock = std::chrono::steady_clock;

    void loop();
    void take(const Scan& scan);
    void lookAtHealth(Clock::time_point now);
    void silent(Clock::time_point now);
    void ended();
    void sendHealth(record::HealthNote note, WallTimeNs logTime);
    double secondsAt(Clock::time_point at) const;

    const std::size_t index_;
    const std::string name_;
    Sensor sensor_;
    record::SessionSensor found_;
    const std::string frameId_;
    const std::string statusName_;
    const FeedChannels channels_;
    FeedSink& sink_;
    std::atomic<bool> stopWanted_{false};
    std::thread thread_;

    Clock::time_point started_;
    Clock::time_point nextTick_;
    bool commandLearned_ = false;
    LaserScanGeometry geometry_;
    bool laserScanFailureSaid_ = false;
    // The sensor sends no scans for now (a failure that passes): said once a
    // spell, its channels kept.
    bool silent_ = false;
    LinkHealth health_;
    LinkHealth tickHealth_;  // the counts at the last tick
};

}  // namespace qrk::bridge

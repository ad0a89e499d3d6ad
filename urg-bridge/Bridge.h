// SPDX-License-Identifier: Apache-2.0
#pragma once

// The whole program once its command line is read: opens the sensors,
// listens, streams until a stop signal or the loss of the last sensor, then
// ends every stream (QT) and closes every client. The server runs on this
// thread; each sensor's feed on a thread of its own posts to it.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "BridgeOptions.h"
#include "BridgeServer.h"
#include "SensorFeed.h"
#include "StopSignals.h"

namespace qrk::bridge {

class Bridge : public FeedSink {
  public:
    // `signals` were blocked before any thread started.
    Bridge(const BridgeOptions& options, programs::StopSignals& signals);
    ~Bridge() override;

    // Returns the exit status (see BridgeOptions.h).
    int run();

    // FeedSink, from the feeds' threads.
    void message(std::uint32_t channelId, std::uint64_t logTimeNs, SharedPayload payload) override;
    void lost(std::size_t feed, const std::string& why) override;
    void say(const std::string& line) override;

  private:
    struct OpenedSensor;

    bool openSensors(std::vector<OpenedSensor>& opened);
    std::vector<std::string> sensorNames(const std::vector<OpenedSensor>& opened) const;
    bool listen();
    void advertise(std::vector<OpenedSensor>& opened, const std::vector<std::string>& names);
    void waitForSignal();
    void onLost(std::size_t feed, const std::string& why);
    void stopAll(int status);

    const BridgeOptions& options_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    programs::StopSignals& signals_;
    boost::asio::posix::stream_descriptor signalReady_;
    BridgeServer server_;
    std::mutex sayMutex_;
    std::vector<std::unique_ptr<SensorFeed>> feeds_;
    std::vector<bool> feedLost_;
    std::size_t feedsLeft_ = 0;
    WallTimeNs startedAt_{};
    bool stopping_ = false;
    int status_ = EXIT_STOPPED;
};

}  // namespace qrk::bridge

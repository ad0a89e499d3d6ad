// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the tests of urg-bridge share: the bridge started against simulated
// sensors, and the protocol's own client from npm (mcap-reader/
// bridge-client.mjs) started against the bridge, its events read as they come.

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace qrk::test {

using namespace std::chrono_literals;
using nlohmann::json;

// urg-bridge with `arguments` (devices and options), port 0 on loopback
// unless the arguments name one, URG_DEVICE unset. Null when it printed no
// ws:// address within the time-out; `error` then holds its stderr.
struct BridgeProcess {
    std::unique_ptr<ChildProcess> child;
    std::string url;
};
std::optional<BridgeProcess> startBridge(const std::vector<std::string>& arguments,
                                         std::string& error);

// A client of the bridge: node bridge-client.mjs URL ARGUMENTS..., its
// events (one JSON object a line) gathered as they come.
class BridgeClient {
  public:
    BridgeClient(const std::string& url, const std::vector<std::string>& arguments);

    // The next event not yet handed out that `wanted` accepts, waiting up to
    // `timeout`; the events before it are kept in events().
    std::optional<json> waitFor(const std::function<bool(const json&)>& wanted,
                                std::chrono::milliseconds timeout);
    std::optional<json> waitForEvent(const std::string& event, std::chrono::milliseconds timeout);
    // Reads every event until the client ends, at most `timeout`; its exit
    // status.
    std::optional<int> finish(std::chrono::milliseconds timeout);

    const std::vector<json>& events() const { return events_; }
    std::vector<json> eventsOf(const std::string& event) const;
    std::vector<json> messagesOn(const std::string& topic) const;
    std::string stderrText() const { return child_.stderrText(); }

  private:
    ChildProcess child_;
    std::vector<json> events_;
    std::size_t handedOut_ = 0;
};

// The Linux resident set of a process, in KiB; 0 when it cannot be read.
long residentKib(int pid);

}  // namespace qrk::test

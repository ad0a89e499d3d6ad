// SPDX-License-Identifier: Apache-2.0
#include "UrgBridgeTestSupport.h"

#include <fstream>
#include <sstream>

#include "Deadline.h"

namespace qrk::test {

std::optional<BridgeProcess> startBridge(const std::vector<std::string>& arguments,
                                         std::string& error) {
    SpawnOptions options;
    options.argv = {URG_BRIDGE_PATH};
    bool listenGiven = false;
    for (const std::string& argument : arguments) {
        listenGiven = listenGiven || argument == "--listen";
    }
    // Only an argument exactly equal to "--listen" counts as the caller's own address; otherwise
    // port 0 lets the system pick a free port, which the printed address then reveals.
    if (!listenGiven) {
        options.argv.insert(options.argv.end(), {"--listen", "127.0.0.1:0"});
    }
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.unsetEnv = {"URG_DEVICE"};
    BridgeProcess bridge{std::make_unique<ChildProcess>(options), {}};
    auto line = bridge.child->readStdoutLine(10s);
    if (!line || line->rfind("ws://", 0) != 0) {
        bridge.child->terminate();
        error = "urg-bridge printed no address: " + line.value_or("(nothing)") + "\n" +
                bridge.child->stderrText();
        return std::nullopt;
    }
    bridge.url = *line;
    return bridge;
}

namespace {

SpawnOptions clientSpawn(const std::string& url, const std::vector<std::string>& arguments) {
    SpawnOptions options;
    options.argv = {"node", BRIDGE_CLIENT_SCRIPT, url};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    return options;
}

}  // namespace

BridgeClient::BridgeClient(const std::string& url, const std::vector<std::string>& arguments)
    : child_(clientSpawn(url, arguments)) {}

std::optional<json> BridgeClient::waitFor(const std::function<bool(const json&)>& wanted,
                                          std::chrono::milliseconds timeout) {
    const Deadline deadline = Deadline::after(timeout);
    for (;;) {
        // handedOut_ moves on before the test, so an event that is turned down is not offered to a
        // later waitFor either. Events already gathered are tried before more output is read.
        while (handedOut_ < events_.size()) {
            const json& event = events_[handedOut_++];
            if (wanted(event)) {
                return event;
            }
        }
        // All reads share one deadline, so a stream of unwanted events cannot extend the wait.
        auto line = child_.readStdoutLine(deadline.remaining());
        if (!line) {
            return std::nullopt;
        }
        // With exceptions off, a line that is not JSON gives a discarded value and is skipped.
        json event = json::parse(*line, nullptr, false);
        if (!event.is_discarded()) {
            events_.push_back(std::move(event));
        }
    }
}

std::optional<json> BridgeClient::waitForEvent(const std::string& event,
                                               std::chrono::milliseconds timeout) {
    return waitFor([&event](const json& e) { return e.value("event", "") == event; }, timeout);
}

std::optional<int> BridgeClient::finish(std::chrono::milliseconds timeout) {
    const Deadline deadline = Deadline::after(timeout);
    while (auto line = child_.readStdoutLine(deadline.remaining())) {
        json event = json::parse(*line, nullptr, false);
        if (!event.is_discarded()) {
            events_.push_back(std::move(event));
        }
    }
    // The exit wait gets only the time that reading left over.
    return child_.waitForExit(deadline.remaining());
}

std::vector<json> BridgeClient::eventsOf(const std::string& event) const {
    std::vector<json> found;
    for (const json& e : events_) {
        if (e.value("event", "") == event) {
            found.push_back(e);
        }
    }
    return found;
}

std::vector<json> BridgeClient::messagesOn(const std::string& topic) const {
    std::vector<json> found;
    for (const json& e : events_) {
        if (e.value("event", "") == "message" && e.value("topic", "") == topic) {
            found.push_back(e);
        }
    }
    return found;
}

long residentKib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // stol skips the padding and stops at the unit: "VmRSS:   5120 kB" gives 5120.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

}  // namespace qrk::test

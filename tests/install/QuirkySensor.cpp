// SPDX-License-Identifier: Apache-2.0
// quirky_sensor: the simulated A240 on a pseudo-terminal, but with a VV reply
// as some units send it: no FIRM line, and a SERI line whose sum is wrong.
// Runs COMMAND with URG_DEVICE naming the pseudo-terminal, as urg-sim --exec
// does, and exits with its status. The install tests run the installed
// urg-info against it to see the marks urg-info prints for such replies.
//   quirky_sensor COMMAND [ARGS...]

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ExecChild.h"
#include "FaultInjector.h"
#include "PtyTransport.h"
#include "RoomScene.h"
#include "ScipResponder.h"
#include "SimLoop.h"
#include "SimResult.h"
#include "StopSignals.h"

namespace {

using namespace qrk::sim;

constexpr int USAGE_ERROR = 2;
constexpr int RUN_ERROR = 1;
constexpr std::string_view VERSION_ECHO = "VV\n";
constexpr std::string_view REPLY_END = "\n\n";
constexpr std::string_view LEFT_OUT_FIELD = "FIRM:";
constexpr std::string_view WRONG_SUM_FIELD = "SERI:";

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "quirky_sensor: %s\n", message.c_str());
    return status;
}

// The start of the line of `bytes` that begins with `prefix` at or after
// `from` and before `end`, or npos.
std::size_t lineStarting(const std::string& bytes, std::string_view prefix, std::size_t from,
                         std::size_t end) {
    for (std::size_t at = from; at < end; at = bytes.find('\n', at) + 1) {
        if (bytes.compare(at, prefix.size(), prefix) == 0) {
            return at;
        }
    }
    return std::string::npos;
}

// `bytes` with the quirks applied to each VV reply in it.
std::string withQuirks(std::string bytes) {
    for (std::size_t start = bytes.find(VERSION_ECHO); start != std::string::npos;
         start = bytes.find(VERSION_ECHO, start + 1)) {
        if (start > 0 && bytes[start - 1] != '\n') {
            continue;
        }
        std::size_t end = bytes.find(REPLY_END, start);
        if (end == std::string::npos) {
            break;
        }
        if (std::size_t at = lineStarting(bytes, LEFT_OUT_FIELD, start, end);
            at != std::string::npos) {
            std::size_t lineBytes = bytes.find('\n', at) + 1 - at;
            bytes.erase(at, lineBytes);
            end -= lineBytes;
        }
        if (std::size_t at = lineStarting(bytes, WRONG_SUM_FIELD, start, end);
            at != std::string::npos) {
            char& sum = bytes[bytes.find('\n', at) - 1];
            sum = static_cast<char>(sum ^ 1);  // still a sum character, but not the right one
        }
    }
    return bytes;
}

// The pseudo-terminal, with the quirks applied to what the sensor sends.
class QuirkyLine : public Transport {
  public:
    explicit QuirkyLine(std::unique_ptr<Transport> line) : line_(std::move(line)) {}
    std::string address() const override { return line_->address(); }
    void addWatches(std::vector<pollfd>& fds) override { line_->addWatches(fds); }
    TransportEvents handle(const pollfd* ready, std::string& received) override {
        return line_->handle(ready, received);
    }
    void resumeWatching() override { line_->resumeWatching(); }
    std::size_t send(std::string_view bytes) override {
        return line_->send(withQuirks(std::string(bytes)));
    }
    std::size_t unreadBytes() const override { return line_->unreadBytes(); }
    bool isOpen() const override { return line_->isOpen(); }
    void unplug() override { line_->unplug(); }
    std::optional<ClientBitRates> clientBitRates() const override {
        return line_->clientBitRates();
    }

  private:
    std::unique_ptr<Transport> line_;
};

}  // namespace

int main(int argc, char** argv) {
    // SIGCHLD: the --exec command has ended.
    qrk::programs::StopSignals signals({SIGCHLD});
    if (signals.fd() < 0) {
        return fail("cannot watch signals", RUN_ERROR);
    }
    if (argc < 2) {
        return fail("usage: quirky_sensor COMMAND [ARGS...]", USAGE_ERROR);
    }
    SimResult<std::unique_ptr<PtyTransport>> pty = PtyTransport::open();
    if (!pty.ok()) {
        return fail(pty.detail(), RUN_ERROR);
    }
    QuirkyLine line(std::move(*pty));
    const SensorModel model = *sensorModelNamed("A240");
    RoomScene scene(model);
    ScipResponder responder(model, scene, UnitSetup{});
    FaultInjector noFaults(FaultPlan{}, 1);
    SimResult<ExecChild> child =
        ExecChild::spawn(std::vector<std::string>(argv + 1, argv + argc), line.address());
    if (!child.ok()) {
        return fail(child.detail(), ExecChild::NOT_STARTED_STATUS);
    }
    SimLoopParts parts{line,        responder, noFaults,           signals,
                       nullptr,     &*child,   model.scanPeriod(), std::chrono::steady_clock::now(),
                       std::nullopt};
    return SimLoop(parts).run();
}

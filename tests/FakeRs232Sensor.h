// SPDX-License-Identifier: Apache-2.0
#pragma once

// A fake serial line with a bit rate, for the tests of finding a sensor at
// its rate and of a session on such a line.

#include <optional>
#include <string>
#include <vector>

#include "FakeByteStream.h"
#include "LineSpeed.h"

namespace qrk::test {

// The rate the tests ask a sensor for.
constexpr long ASKED_BPS = 115200;

// A sensor on an RS-232 line at a rate of its own: it hears commands only
// while the host's side runs at that rate; otherwise each byte reaches it,
// and its answer reaches the host, as noise. SS with status 00 moves it to
// the new rate after its reply.
class Rs232Sensor : public FakeByteStream, public LineSpeed {
  public:
    Rs232Sensor(FakeClock& clock, long sensorBps, bool answersNoise)
        : FakeByteStream(clock), sensorBps_(sensorBps), answersNoise_(answersNoise) {}

    Result<Done> setBitRate(long bitRateBps) override {
        hostBps_ = bitRateBps;
        ratesSet_.push_back(bitRateBps);
        return Done{};
    }
    long bitRateBps() const override { return hostBps_; }
    std::optional<bool> carriesItsRate() const override { return carries; }
    LineSpeed* lineSpeed() override { return this; }

    LinkStatus write(std::string_view bytes, Deadline deadline) override {
        if (hostBps_ != sensorBps_) {
            if (answersNoise_) {
                deliver(std::string(bytes.size(), '\xf3'));
            }
            return LinkStatus::Ok;
        }
        const std::size_t heard = commands().size();
        LinkStatus status = FakeByteStream::write(bytes, deadline);
        const std::vector<std::string> heardNow = commands();
        for (std::size_t i = heard; i < heardNow.size(); ++i) {
            const std::string& command = heardNow[i];
            if (command.rfind("SS", 0) == 0 && ssStatus == "00") {
                sensorBps_ = std::stol(command.substr(2));
            }
        }
        return status;
    }

    std::string ssStatus = "00";
    // What the system says of the port; nothing: it cannot tell.
    std::optional<bool> carries;
    const std::vector<long>& ratesSet() const { return ratesSet_; }
    long sensorBps() const { return sensorBps_; }

  private:
    long sensorBps_;
    bool answersNoise_;
    long hostBps_ = ASKED_BPS;
    std::vector<long> ratesSet_;
};

}  // namespace qrk::test

#include "WatchCommand.h"

#include <algorithm>
#include <vector>

#include <urg/Sensor.h>

#include "ProgramOutput.h"
#include "StopRequest.h"
#include "WatchLines.h"
#include "WatchTally.h"

namespace qrk::info {

namespace {

using namespace std::chrono_literals;

// The rate the viewer asks for; a USB sensor ignores it.
constexpr long BIT_RATE = 115200;
constexpr auto LINE_EVERY = 1s;
// The longest wait for a scan before looking for a stop signal again.
constexpr auto STOP_LOOK_EVERY = 100ms;
// A stretch after the last line shorter than this gets no line of its own.
constexpr auto SHORTEST_LAST_LINE = 100ms;
constexpr double SECONDS_PER_MINUTE = 60;

class WatchOutput {
  public:
    explicit WatchOutput(bool json) : json_(json) {}

    bool start(const WatchStart& start) {
        return json_ ? print(startJson(start)) : print(startLines(start));
    }
    bool second(const WatchFigures& figures) {
        return print(json_ ? secondJson(figures) : secondLine(figures));
    }
    bool summary(const WatchFigures& total, const WatchEnd& end) {
        return json_ ? print(summaryJson(total, end)) : print(summaryLines(total, end));
    }
    // False once a line could not be written.
    bool writable() const { return writable_; }

  private:
    bool print(const std::string& line) {
        writable_ = writable_ && printLine(line, "the watch's lines");
        return writable_;
    }
    bool print(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            print(line);
        }
        return writable_;
    }

    bool json_;
    bool writable_ = true;
};

}  // namespace

int watchLink(const WatchOptions& options) {
    StopRequest stop;
    Sensor sensor;
    SensorState atStart;
    if (!sensor.open(options.device, BIT_RATE) || !sensor.readState(atStart) || !sensor.start()) {
        sayOnStderr(sensor.what());
        return EXIT_NOT_ASKED;
    }
    const WatchClock::time_point start = WatchClock::now();
    WatchOutput output(options.json);
    output.start({options.device, sensor.identity().model, sensor.identity().serialNumber,
                  sensor.geometry().motorRpm / SECONDS_PER_MINUTE, sensor.linkHealth().scanInterval,
                  atStart.status, options.duration});

    WatchTally tally(start);
    const WatchClock::time_point endAt =
        options.duration ? start + *options.duration : WatchClock::time_point::max();
    WatchClock::time_point lastLineAt = start;
    WatchClock::time_point nextLineAt = start + LINE_EVERY;
    WatchEnd end;
    bool silenceSaid = false;
    Scan scan;
    while (output.writable() && !stop.requested()) {
        const WatchClock::time_point now = WatchClock::now();
        const WatchClock::time_point lineDue = std::min(nextLineAt, endAt);
        if (now >= lineDue) {
            output.second(tally.closeWindow(sensor.linkHealth(), now));
            lastLineAt = now;
            if (now >= endAt) {
                break;
            }
            while (nextLineAt <= now) {
                nextLineAt += LINE_EVERY;
            }
            continue;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
            std::min<WatchClock::duration>(lineDue - now, STOP_LOOK_EVERY));
        if (sensor.next(scan, wait)) {
            tally.addScan(scan);
            silenceSaid = false;
        } else if (sensor.failure() == Failure::LinkLost) {
            end.failure = sensor.what();
            break;
        } else if (sensor.failure() != Failure::None) {
            // No scan for a while, or only noise: said once, and watched on.
            end.failure = sensor.what();
            if (!silenceSaid) {
                sayOnStderr(end.failure);
                silenceSaid = true;
            }
        }
    }

    const WatchClock::time_point now = WatchClock::now();
    const LinkHealth health = sensor.linkHealth();
    if (output.writable() && now - lastLineAt >= SHORTEST_LAST_LINE) {
        output.second(tally.closeWindow(health, now));
    }
    const WatchFigures total = tally.total(health, now);
    if (sensor.failure() == Failure::LinkLost) {
        sayOnStderr(end.failure);
    } else {
        // II only once the stream has stopped; the first step that fails is
        // the one to tell.
        SensorState atEnd;
        const bool asked = sensor.stop() && sensor.readState(atEnd);
        std::string ending = asked ? "" : sensor.what();
        if (asked) {
            end.status = atEnd.status;
        }
        if (!sensor.close() && ending.empty()) {
            ending = sensor.what();
        }
        if (!ending.empty()) {
            sayOnStderr(ending);
            end.failure = end.failure.empty() ? ending : end.failure;
        }
    }
    output.summary(total, end);
    return output.writable() && watchWell(total, end) ? 0 : EXIT_NOT_ASKED;
}

}  // namespace qrk::info

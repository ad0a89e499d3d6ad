// SPDX-License-Identifier: Apache-2.0
#include "WatchCommand.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <vector>

#include <urg/Sensor.h>

#include "OutsideText.h"
#include "ProgramOutput.h"
#include "StopSignals.h"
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
constexpr double DEGREES_PER_RADIAN = 180 / M_PI;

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
    // A line for people holds what the sensor sent (its model, serial
    // number, status): shown escaped. JSON escapes its own.
    bool print(const std::string& line) {
        writable_ =
            writable_ && printLine(json_ ? line : programs::escapedText(line), "the watch's lines");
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

// One watch of an open sensor whose stream has started.
class Watch {
  public:
    Watch(Sensor& sensor, const WatchOptions& options, WatchOutput& output)
        : sensor_(sensor),
          output_(output),
          start_(WatchClock::now()),
          endAt_(options.duration ? start_ + *options.duration : WatchClock::time_point::max()),
          tally_(start_) {}

    // Takes the scans and prints a line a second until the end, a stop
    // request or a lost link.
    void run(programs::StopSignals& stop) {
        WatchClock::time_point nextLineAt = start_ + LINE_EVERY;
        Scan scan;
        while (output_.writable() && !stop.stopRequested()) {
            const WatchClock::time_point now = WatchClock::now();
            const WatchClock::time_point lineDue = std::min(nextLineAt, endAt_);
            if (now >= lineDue) {
                output_.second(tally_.closeWindow(sensor_.linkHealth(), now));
                lastLineAt_ = now;
                if (now >= endAt_) {
                    return;
                }
                while (nextLineAt <= now) {
                    nextLineAt += LINE_EVERY;
                }
                continue;
            }
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                std::min<WatchClock::duration>(lineDue - now, STOP_LOOK_EVERY));
            if (sensor_.next(scan, wait)) {
                tally_.addScan(scan);
                silenceSaid_ = false;
            } else if (failureClass(sensor_.failure()) == FailureClass::Passing) {
                // No scan for a while, or only noise: said once, and watched on.
                end_.failure = sensor_.what();
                if (!silenceSaid_) {
                    sayOnStderr(end_.failure);
                    silenceSaid_ = true;
                }
            } else if (sensor_.failure() != Failure::None) {
                end_.failure = sensor_.what();
                streamEnded_ = true;
                return;
            }
        }
    }

    // Prints the stretch since the last line, stops the stream, asks the
    // status, closes the sensor and prints the summary. True when the watch
    // found the link well and every line was written.
    bool finish() {
        const WatchClock::time_point now = WatchClock::now();
        const LinkHealth health = sensor_.linkHealth();
        if (output_.writable() && now - lastLineAt_ >= SHORTEST_LAST_LINE) {
            output_.second(tally_.closeWindow(health, now));
        }
        const WatchFigures total = tally_.total(health, now);
        if (streamEnded_) {
            sayOnStderr(end_.failure);
        } else {
            leaveSensor();
        }
        output_.summary(total, end_);
        return output_.writable() && watchWell(total, end_);
    }

  private:
    // II only once the stream has stopped; the first step that fails is the
    // one to tell.
    void leaveSensor() {
        SensorState atEnd;
        const bool asked = sensor_.stop() && sensor_.readState(atEnd);
        std::string ending = asked ? "" : sensor_.what();
        if (asked) {
            end_.status = atEnd.status;
        }
        if (!sensor_.close() && ending.empty()) {
            ending = sensor_.what();
        }
        if (!ending.empty()) {
            sayOnStderr(ending);
            end_.failure = end_.failure.empty() ? ending : end_.failure;
        }
    }

    Sensor& sensor_;
    WatchOutput& output_;
    const WatchClock::time_point start_;
    const WatchClock::time_point endAt_;
    WatchTally tally_;
    WatchClock::time_point lastLineAt_ = start_;
    WatchEnd end_;
    bool silenceSaid_ = false;
    bool streamEnded_ = false;  // by a failure that does not pass: nothing to stop
};

}  // namespace

int watchLink(const WatchOptions& options) {
    // SIGPIPE ignored: a reader of the output that has gone is a write that
    // fails, with the same orderly end as a stop signal.
    programs::StopSignals stop({}, {SIGPIPE});
    if (stop.fd() < 0) {
        sayOnStderr("cannot take signals: " + stop.error());
        return EXIT_NOT_ASKED;
    }
    Sensor sensor;
    SensorState atStart;
    if (!sensor.open(options.device, BIT_RATE) || !sensor.readState(atStart) ||
        !sensor.start(options.content)) {
        sayOnStderr(sensor.what());
        return EXIT_NOT_ASKED;
    }
    WatchOutput output(options.json);
    Watch watch(sensor, options, output);
    const int clusterSteps = sensor.stream().clusterSteps;
    output.start({options.device, sensor.identity().model, sensor.identity().serialNumber,
                  sensor.geometry().motorRpm / SECONDS_PER_MINUTE, sensor.linkHealth().scanInterval,
                  atStart.status, options.duration, clusterSteps,
                  clusterSteps * sensor.geometry().angularResolutionRad() * DEGREES_PER_RADIAN,
                  sensor.stream().stepContent});
    watch.run(stop);
    return watch.finish() ? 0 : EXIT_NOT_ASKED;
}

}  // namespace qrk::info

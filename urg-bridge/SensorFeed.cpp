// SPDX-License-Identifier: Apache-2.0
#include "SensorFeed.h"

#include <utility>

#include "RawReplyMessage.h"

namespace qrk::bridge {

namespace {

using record::HealthEvent;
using record::HealthNote;
using record::StreamState;

// The longest wait for a scan before the feed looks at its stop and at the
// link's health again.
constexpr std::chrono::milliseconds LOOK_AROUND_INTERVAL(50);
// As in a recording: a health message about once a second.
constexpr std::chrono::seconds HEALTH_INTERVAL(1);

// The system clock's tick differs between platforms, so every wall time is brought to nanoseconds
// here before it is encoded or logged.
WallTimeNs wallTime(std::chrono::system_clock::time_point time) {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(time);
}

std::uint64_t nanoseconds(WallTimeNs time) {
    return static_cast<std::uint64_t>(time.time_since_epoch().count());
}

}  // namespace

SensorFeed::SensorFeed(std::size_t index, std::string name, Sensor sensor,
                       record::SessionSensor found, std::string frameId, FeedChannels channels,
                       FeedSink& sink)
    : index_(index),
      name_(std::move(name)),
      sensor_(std::move(sensor)),
      found_(std::move(found)),
      frameId_(std::move(frameId)),
      statusName_("urg-bridge: " + name_ + " link"),
      channels_(channels),
      sink_(sink) {}

// The thread's lambda holds `this`, so the thread must have left before the members go; destroying
// a std::thread that is still joinable would also end the program.
SensorFeed::~SensorFeed() {
    stop();
    join();
}

// Everything the loop reads is set before the thread is created, so these fields need no lock. The
// geometry is made from what open() found and is made again in take() at the first scan.
void SensorFeed::run() {
    started_ = Clock::now();
    nextTick_ = started_ + HEALTH_INTERVAL;
    geometry_ = record::laserScanGeometry(found_);
    geometry_.frameId = frameId_;
    thread_ = std::thread([this] { loop(); });
}

// The test lets this be called when run() never was, and again after an earlier join, as the
// destructor does.
void SensorFeed::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

double SensorFeed::secondsAt(Clock::time_point at) const {
    return std::chrono::duration<double>(at - started_).count();
}

void SensorFeed::loop() {
    Scan scan;
    while (!stopWanted_) {
        // The wait is bounded so that a stop is noticed, and the tick below kept, even while no
        // scan comes.
        const bool got = sensor_.next(scan, LOOK_AROUND_INTERVAL);
        const Clock::time_point now = Clock::now();
        if (got) {
            take(scan);
        } else if (failureClass(sensor_.failure()) == FailureClass::Passing) {
            // A passing failure keeps the loop going: the health and tick steps below still run,
            // and the next scan ends the spell.
            silent(now);
        } else if (sensor_.failure() != Failure::None) {
            // ended() closes the sensor itself, so this leaves without the close after the loop.
            // With no failure at all, the wait merely ran out and the loop goes on.
            ended();
            return;
        }
        lookAtHealth(now);
        if (now >= nextTick_) {
            // Adding to the planned time keeps the beat: a tick due at 5.00 s and handled at 5.02
            // s is next due at 6.00 s. After a stall until 8.00 s the next is due at 8.00 s, so
            // the missed ticks are not sent one by one.
            nextTick_ = std::max(nextTick_ + HEALTH_INTERVAL, now);
            HealthNote note = record::healthNote(
                HealthEvent::Tick, silent_ ? StreamState::NoScans : StreamState::Streaming,
                secondsAt(now), health_);
            // The note takes the counts of the tick before, so this must come before they are
            // overwritten on the next line.
            note.previousTick = tickHealth_;
            tickHealth_ = health_;
            sendHealth(note, wallTime(std::chrono::system_clock::now()));
        }
    }
    // Reached only by a stop; a failure to close is told to the user, as no more messages follow.
    if (!sensor_.close()) {
        sink_.say(name_ + ": " + sensor_.what());
    }
}

void SensorFeed::take(const Scan& scan) {
    silent_ = false;  // after a silent spell too
    // The stream's description is taken from the sensor once, at the first scan, and the geometry
    // depends on it. The frame id has to be set again because the whole geometry is replaced.
    if (!commandLearned_) {
        commandLearned_ = true;
        found_.stream = sensor_.stream();
        geometry_ = record::laserScanGeometry(found_);
        geometry_.frameId = frameId_;
    }
    const WallTimeNs arrival = wallTime(scan.arrivalSystem);
    // The note of a loss goes out ahead of the scan that revealed it and bears the same log time.
    if (scan.lostBefore > 0) {
        HealthNote note = record::healthNote(HealthEvent::LostScans, StreamState::Streaming,
                                             secondsAt(scan.arrivalSteady), sensor_.linkHealth(),
                                             static_cast<std::uint64_t>(scan.lostBefore));
        note.sensorTimeMs = static_cast<long>(scan.sensorTime.time_since_epoch().count());
        sendHealth(note, arrival);
    }
    // Sent before the LaserScan is tried, so the raw reply goes out even when the scan cannot be
    // encoded.
    if (channels_.rawScan) {
        auto raw = std::make_shared<std::vector<std::uint8_t>>();
        encodeRawReply(scan.reply, *raw);
        sink_.message(*channels_.rawScan, nanoseconds(arrival), std::move(raw));
    }
    auto cdr = std::make_shared<std::vector<std::uint8_t>>();
    auto encoded = encodeLaserScan(geometry_, wallTime(scan.measuredAt), scan.rangesMm, *cdr,
                                   scan.intensities);
    if (encoded.ok()) {
        sink_.message(channels_.laserScan, nanoseconds(arrival), std::move(cdr));
    } else if (!laserScanFailureSaid_) {
        // Set once and never reset: later scans that fail are left out without a word, so a steady
        // fault does not flood the user's output.
        laserScanFailureSaid_ = true;
        sink_.say(name_ +
                  ": a scan that is no LaserScan, and so are those like it: " + encoded.detail());
    }
}

// Compares the library's running counts with those kept from the last look and sends one note for
// each kind that grew: damaged replies going from 3 to 5 make one note with a count of 2. The kept
// counts are replaced last, so no growth is told twice.
void SensorFeed::lookAtHealth(Clock::time_point now) {
    const LinkHealth health = sensor_.linkHealth();
    // Once the stream has gone the library counts nothing: keep the last.
    if (health.bytes < health_.bytes) {
        return;
    }
    const WallTimeNs time = wallTime(std::chrono::system_clock::now());
    const auto event = [&](HealthEvent kind, std::uint64_t count) {
        sendHealth(record::healthNote(kind, StreamState::Streaming, secondsAt(now), health, count),
                   time);
    };
    if (health.damagedReplies > health_.damagedReplies) {
        event(HealthEvent::DamagedReply, health.damagedReplies - health_.damagedReplies);
    }
    if (health.droppedForRoom > health_.droppedForRoom) {
        event(HealthEvent::DroppedForRoom, health.droppedForRoom - health_.droppedForRoom);
    }
    health_ = health;
}

void SensorFeed::silent(Clock::time_point now) {
    // Only take() clears the flag, so a spell makes one note and one line however many waits run
    // out in it.
    if (silent_) {
        return;
    }
    silent_ = true;
    const std::string why = sensor_.what();
    // Brings the kept counts up to date, and sends their events, before the note below is made
    // from them.
    lookAtHealth(now);
    HealthNote note =
        record::healthNote(HealthEvent::NoScans, StreamState::NoScans, secondsAt(now), health_);
    note.detail = why;
    sendHealth(note, wallTime(std::chrono::system_clock::now()));
    sink_.say(name_ + ": " + why + "; its channels kept");
}

void SensorFeed::ended() {
    const bool linkLost = sensor_.failure() == Failure::LinkLost;
    // Copied before the sensor is closed, since what() also serves to explain a failed close.
    const std::string why = sensor_.what();
    lookAtHealth(Clock::now());
    HealthNote note = record::healthNote(linkLost ? HealthEvent::LinkLost : HealthEvent::NoScans,
                                         linkLost ? StreamState::LinkLost : StreamState::NoScans,
                                         secondsAt(Clock::now()), health_);
    note.detail = why;
    sendHealth(note, wallTime(std::chrono::system_clock::now()));
    (void)sensor_.close();
    // Comes last, because the sink is promised that the feed's final message has already been
    // handed over.
    sink_.lost(index_, why);
}

// Shared by ticks and events. Without a serial number the device's name identifies the hardware; a
// note that cannot be encoded is left out and the feed goes on.
void SensorFeed::sendHealth(HealthNote note, WallTimeNs logTime) {
    const std::string& serial = found_.identity.serialNumber;
    const std::string& hardwareId = serial.empty() ? found_.link.device : serial;
    auto cdr = std::make_shared<std::vector<std::uint8_t>>();
    if (record::encodeLinkDiagnostics(note, statusName_, hardwareId, logTime, *cdr).ok()) {
        sink_.message(channels_.diagnostics, nanoseconds(logTime), std::move(cdr));
    }
}

}  // namespace qrk::bridge

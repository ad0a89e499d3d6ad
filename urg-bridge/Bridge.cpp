// SPDX-License-Identifier: Apache-2.0
#include "Bridge.h"

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cmath>

#include <csignal>
#include <cstdio>
#include <set>
#include <utility>

#include <boost/asio/post.hpp>

#include "DiagnosticArrayMessage.h"
#include "LaserScanSchema.h"
#include "RawReplyMessage.h"
#include "RecordingLayout.h"
#include "Ros2MessageText.h"
#include "TransformMessage.h"

namespace qrk::bridge {

namespace asio = boost::asio;

namespace {

constexpr double RAD_PER_DEG = M_PI / 180.0;
constexpr std::uint32_t STATIC_TRANSFORMS_CHANNEL = 0;
constexpr std::uint32_t DIAGNOSTICS_CHANNEL = 1;

WallTimeNs wallNow() {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// A serial number as a name: what isSensorName() takes; it comes from the
// sensor, so anything else in it becomes '_'.
std::string serialAsSensorName(const std::string& serial, std::size_t index) {
    std::string name;
    for (char c : serial) {
        const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        // Leading spaces are skipped and an inner one becomes '_'. " 12 34 " turns into "12_34_"
        // here, "12_34" once the tail is trimmed, and "urg_12_34" in the end, because a name may
        // not start with a digit.
        if (c != ' ' || !name.empty()) {
            name += kept ? c : '_';
        }
    }
    while (!name.empty() && name.back() == '_') {
        name.pop_back();
    }
    if (name.empty()) {
        name = "sensor" + std::to_string(index + 1);
    } else if (std::isdigit(static_cast<unsigned char>(name[0]))) {
        name = "urg_" + name;
    }
    // The length has not been checked until here: a serial too long for isSensorName(), or made so
    // by "urg_", falls back to the numbered name too.
    return isSensorName(name) ? name : "sensor" + std::to_string(index + 1);
}

std::string endpointText(const asio::ip::tcp::endpoint& endpoint) {
    const std::string address = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" +
           std::to_string(endpoint.port());
}

}  // namespace

struct Bridge::OpenedSensor {
    Sensor sensor;
    record::SessionSensor found;
};

// The work guard keeps io_.run() from returning while no handler is pending; stopAll() has it
// released once the server's connections are gone.
Bridge::Bridge(const BridgeOptions& options, programs::StopSignals& signals)
    : options_(options),
      work_(asio::make_work_guard(io_)),
      signals_(signals),
      // A descriptor of its own: the stream closes what it holds.
      signalReady_(io_, dup(signals.fd())),
      server_(io_, options.limits, "urg-bridge", [this](const std::string& line) { say(line); }) {}

Bridge::~Bridge() {
    // Feeds call back into this object, so they are stopped and destroyed here, while io_, the
    // server and the mutex still exist.
    for (auto& feed : feeds_) {
        feed->stop();
    }
    feeds_.clear();
}

void Bridge::say(const std::string& line) {
    std::lock_guard<std::mutex> lock(sayMutex_);
    std::fprintf(stderr, "%s%s\n", MESSAGE_PREFIX, line.c_str());
}

// Start-up has a fixed order: open, name, listen, start, advertise, then the feeds and the event
// loop. No handler runs before io_.run(), so the steps before the feeds run can use the server and
// the feed tables without posting. On each early return the sensors that were opened have been
// closed.
int Bridge::run() {
    waitForSignal();
    startedAt_ = wallNow();
    std::vector<OpenedSensor> opened;
    if (!openSensors(opened)) {
        return EXIT_NOT_SERVED;
    }
    const std::vector<std::string> names = sensorNames(opened);
    // Poses can be matched only now, since a name may come from a serial number read on opening.
    for (const SensorPose& pose : options_.poses) {
        if (std::find(names.begin(), names.end(), pose.name) == names.end()) {
            say("--pose " + pose.name + ": no sensor has that name (the sensors: " +
                [&names] {
                    std::string list;
                    for (const auto& name : names) {
                        list += (list.empty() ? "" : ", ") + name;
                    }
                    return list;
                }() +
                ")");
            for (auto& sensor : opened) {
                (void)sensor.sensor.close();
            }
            return EXIT_BAD_USAGE;
        }
    }
    // Comes before the sensors start, so an address already in use ends the program without a
    // stream begun.
    if (!listen()) {
        for (auto& sensor : opened) {
            (void)sensor.sensor.close();
        }
        return EXIT_NOT_SERVED;
    }
    for (std::size_t i = 0; i < opened.size(); ++i) {
        if (!opened[i].sensor.start(options_.intensity ? StepContent::DistanceIntensity
                                                       : StepContent::Distance)) {
            say(opened[i].sensor.what());
            for (auto& sensor : opened) {
                (void)sensor.sensor.close();
            }
            return EXIT_NOT_SERVED;
        }
        opened[i].found.startedAt = wallNow();
    }
    // Said only once every sensor streams, so that a script that waits for
    // the address finds scans there.
    std::printf("ws://%s\n", endpointText(server_.localEndpoint()).c_str());
    // stdout is fully buffered when it is a pipe, so without the flush a waiting script would not
    // see the address yet.
    std::fflush(stdout);
    // Moves each sensor into its feed, so opened must not be used to reach a sensor after this.
    advertise(opened, names);
    for (std::size_t i = 0; i < feeds_.size(); ++i) {
        feeds_[i]->run();
    }
    io_.run();
    for (auto& feed : feeds_) {
        feed->join();
    }
    return status_;
}

// All or nothing: on the first failure the sensors already opened are closed and the list is
// emptied.
bool Bridge::openSensors(std::vector<OpenedSensor>& opened) {
    for (const std::string& device : options_.devices) {
        OpenedSensor entry;
        if (!entry.sensor.open(device)) {
            say(entry.sensor.what());
            for (auto& earlier : opened) {
                (void)earlier.sensor.close();
            }
            opened.clear();
            return false;
        }
        entry.found.identityReadAt = wallNow();
        entry.found.identity = entry.sensor.identity();
        entry.found.geometry = entry.sensor.geometry();
        entry.found.link = entry.sensor.link();
        opened.push_back(std::move(entry));
    }
    return true;
}

std::vector<std::string> Bridge::sensorNames(const std::vector<OpenedSensor>& opened) const {
    std::vector<std::string> names;
    // Seeded with the given names, so that a derived one cannot repeat them. Two unnamed sensors
    // that both report H0001 become H0001 and H0001_2; a lone unnamed one also becomes H0001_2 if
    // H0001 was given to another.
    std::set<std::string> taken(options_.names.begin(), options_.names.end());
    for (std::size_t i = 0; i < opened.size(); ++i) {
        if (i < options_.names.size()) {
            names.push_back(options_.names[i]);
            continue;
        }
        const std::string base = serialAsSensorName(opened[i].found.identity.serialNumber, i);
        std::string name = base;
        for (int n = 2; taken.count(name) != 0; ++n) {
            name = base + "_" + std::to_string(n);
        }
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

bool Bridge::listen() {
    // This overload throws on bad text; options_.listen holds an address that parseListenAddress()
    // has already read and written back.
    const auto address = asio::ip::make_address(options_.listen.address);
    std::string error;
    if (!server_.listen({address, options_.listen.port}, error)) {
        say("cannot listen on " + error);
        return false;
    }
    // Asked from the socket, because port 0 lets the system choose one.
    const auto bound = server_.localEndpoint();
    if (!address.is_loopback()) {
        say("warning: listening on " + endpointText(bound) +
            ", which other machines can reach: the protocol has no authentication, and "
            "anyone who reaches it sees the sensors");
    }
    return true;
}

void Bridge::advertise(std::vector<OpenedSensor>& opened, const std::vector<std::string>& names) {
    std::vector<Channel> channels;
    channels.push_back({STATIC_TRANSFORMS_CHANNEL, STATIC_TRANSFORMS_TOPIC, CDR_MESSAGE_ENCODING,
                        TRANSFORM_SCHEMA_NAME, transformSchemaText(), ROS2MSG_SCHEMA_ENCODING});
    channels.push_back({DIAGNOSTICS_CHANNEL, recording::DIAGNOSTICS_TOPIC, CDR_MESSAGE_ENCODING,
                        DIAGNOSTIC_ARRAY_SCHEMA_NAME, diagnosticArraySchemaText(),
                        ROS2MSG_SCHEMA_ENCODING});
    std::vector<FramePose> poses;
    // The sensors' channels are numbered from 2 in order. With --raw the first sensor gets 2 and 3
    // and the second 4 and 5; without it they get 2 and 3.
    std::uint32_t nextId = DIAGNOSTICS_CHANNEL + 1;
    for (std::size_t i = 0; i < opened.size(); ++i) {
        const std::string& name = names[i];
        const std::string prefix = "/" + name;
        FeedChannels ids;
        ids.laserScan = nextId++;
        ids.diagnostics = DIAGNOSTICS_CHANNEL;
        channels.push_back({ids.laserScan, prefix + recording::LASER_SCAN_TOPIC,
                            CDR_MESSAGE_ENCODING, LASER_SCAN_SCHEMA_NAME, laserScanSchemaText(),
                            ROS2MSG_SCHEMA_ENCODING});
        if (options_.rawChannel) {
            ids.rawScan = nextId++;
            channels.push_back({*ids.rawScan, prefix + recording::RAW_SCAN_TOPIC,
                                CDR_MESSAGE_ENCODING, RAW_REPLY_SCHEMA_NAME, rawReplySchemaText(),
                                ROS2MSG_SCHEMA_ENCODING});
        }
        FramePose pose;
        pose.parentFrame = options_.parentFrame;
        pose.childFrame = name;
        for (const SensorPose& given : options_.poses) {
            if (given.name == name) {
                pose.xM = given.xM;
                pose.yM = given.yM;
                pose.zM = given.zM;
                setRotation(pose, given.yawDeg * RAD_PER_DEG, given.pitchDeg * RAD_PER_DEG,
                            given.rollDeg * RAD_PER_DEG);
            }
        }
        poses.push_back(pose);
        // The index i is what comes back through lost(), so feeds_ must keep this order and not
        // shrink while feeds run.
        feeds_.push_back(std::make_unique<SensorFeed>(i, name, std::move(opened[i].sensor),
                                                      opened[i].found, name, ids, *this));
    }
    // Set before run() starts the feeds, because onLost() indexes feedLost_ and counts feedsLeft_
    // down.
    feedLost_.assign(feeds_.size(), false);
    feedsLeft_ = feeds_.size();
    server_.advertise(channels);
    auto transforms = std::make_shared<std::vector<std::uint8_t>>();
    // From before the first sensor was opened: at or before every scan's
    // estimated time, early ones included.
    const WallTimeNs stamp = startedAt_;
    if (encodeTransforms(poses, stamp, *transforms).ok()) {
        // No client can have subscribed yet; the latched message reaches each one when it
        // subscribes.
        server_.setLatched(STATIC_TRANSFORMS_CHANNEL,
                           static_cast<std::uint64_t>(stamp.time_since_epoch().count()),
                           std::move(transforms));
    }
}

void Bridge::message(std::uint32_t channelId, std::uint64_t logTimeNs, SharedPayload payload) {
    // The server has no lock and is used only on the thread in run(), so a feed's message crosses
    // over as a posted handler. Moving the shared pointer in avoids copying the bytes.
    asio::post(io_, [this, channelId, logTimeNs, payload = std::move(payload)] {
        server_.publish(channelId, logTimeNs, payload);
    });
}

void Bridge::lost(std::size_t feed, const std::string& why) {
    // why is captured by value: the caller's string may be gone when the handler runs.
    asio::post(io_, [this, feed, why] { onLost(feed, why); });
}

void Bridge::waitForSignal() {
    // A wait fires once, so the handler has to arm it again.
    signalReady_.async_wait(asio::posix::descriptor_base::wait_read,
                            [this](const boost::system::error_code& error) {
                                if (error) {
                                    return;
                                }
                                for (int signal : signals_.take()) {
                                    if (programs::isStopSignal(signal) && !stopping_) {
                                        say("stopping on " + programs::signalName(signal));
                                        stopAll(EXIT_STOPPED);
                                    }
                                }
                                // A wait left pending would keep io_.run() from returning after
                                // the stop.
                                if (!stopping_) {
                                    waitForSignal();
                                }
                            });
}

void Bridge::onLost(std::size_t feed, const std::string& why) {
    // A second report for the same feed would count it twice, and the unsigned feedsLeft_ would
    // reach zero too early or wrap.
    if (feedLost_[feed]) {
        return;
    }
    feedLost_[feed] = true;
    const SensorFeed& lostFeed = *feeds_[feed];
    say(lostFeed.name() + " is lost, its channels withdrawn: " + why);
    // The diagnostics stay: they are every sensor's, and the lost one's last
    // status says that it is lost.
    std::vector<std::uint32_t> ids{lostFeed.channels().laserScan};
    if (lostFeed.channels().rawScan) {
        ids.push_back(*lostFeed.channels().rawScan);
    }
    server_.status(StatusLevel::Error, lostFeed.name() + " is lost: " + why);
    server_.unadvertise(ids);
    if (--feedsLeft_ == 0) {
        say("every sensor is lost: stopping");
        stopAll(EXIT_SENSORS_LOST);
    }
}

void Bridge::stopAll(int status) {
    // The first reason fixes the exit status: a feed reported lost while a signal stop is under
    // way cannot turn EXIT_STOPPED into EXIT_SENSORS_LOST.
    if (stopping_) {
        return;
    }
    stopping_ = true;
    status_ = status;
    for (auto& feed : feeds_) {
        feed->stop();
    }
    signalReady_.cancel();
    // The guard is released only after the last connection is gone, so the event loop stays alive
    // to finish closing them; then io_.run() can return.
    server_.stop([this] { work_.reset(); });
}

}  // namespace qrk::bridge

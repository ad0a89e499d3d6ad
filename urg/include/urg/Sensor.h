// SPDX-License-Identifier: Apache-2.0
#pragma once

// A scanning laser range finder that speaks SCIP 2.0, for a program's own
// use: on a USB or RS-232 serial port, or over Ethernet.
//
//     qrk::Sensor sensor;
//     if (!sensor.open("/dev/ttyACM0") || !sensor.start()) {
//         std::fprintf(stderr, "%s\n", sensor.what());
//         return 1;
//     }
//     qrk::Scan scan;
//     while (sensor.next(scan)) { /* scan.rangesMm, sensor.geometry() */ }
//
// The class prints nothing and throws nothing. Every call that can fail
// returns false and leaves the cause in failure() and a one-line text for
// the user in what(); a call that succeeds sets failure() to None. What a
// caller can do about a cause is its class (failureClass(), Failure.h); the
// times and counts quoted here are named in Limits.h.
//
// Threads: an object is used from one thread at a time (the calls are not
// synchronised); separate objects, each with its own sensor, may be used
// from separate threads. While a stream runs, a thread of the object's own
// reads it, so that every scan is taken, and its arrival timed, as it comes,
// whatever the caller is doing.
//
// A program that a signal ends (Ctrl-C) leaves the laser on: one that
// catches SIGINT and SIGTERM, ends its loop and calls close() does not.

#include <chrono>
#include <memory>
#include <string>

#include <urg/Export.h>
#include <urg/Failure.h>
#include <urg/Geometry.h>
#include <urg/Limits.h>
#include <urg/LinkHealth.h>
#include <urg/LinkInfo.h>
#include <urg/Scan.h>
#include <urg/SensorInfo.h>
#include <urg/StreamDescription.h>

namespace qrk {

class URG_API Sensor {
  public:
    // The rate open() asks an RS-232 sensor for; a USB or network sensor
    // takes no notice of it.
    static constexpr long DEFAULT_BIT_RATE_BPS = 115200;

    Sensor();
    ~Sensor();  // as close()
    Sensor(Sensor&& other) noexcept;
    Sensor& operator=(Sensor&& other) noexcept;
    Sensor(const Sensor&) = delete;
    Sensor& operator=(const Sensor&) = delete;

    // Opens exactly `device`, with no environment variable in its place: a
    // serial port's path (it begins with '/' or '.'), at `bitRateBps` or,
    // for an RS-232 sensor set to another standard rate, at that rate, which
    // the sensor is then asked to change to `bitRateBps`; or an Ethernet
    // sensor's HOST[:PORT] (an IPv4 address, a bracketed IPv6 address or a
    // host name; port 10940 when none is given). Stops a stream an earlier
    // program left running, and reads the sensor's parameters and identity.
    // The laser stays off. Blocks for OPEN_BUDGET (2.3 s) at most, a host
    // name's lookup included. A sensor already open is closed first. Fails with
    // the causes of Failure from naming the device to bringing it up; then
    // nothing is open.
    bool open(const std::string& device, long bitRateBps = DEFAULT_BIT_RATE_BPS);

    // As open(), for a caller who only wants to know which sensor it is
    // (identity()) or how it is (readState()), fast: reads the identity (VV)
    // and nothing else, so that QT, SCIP2.0 and VV are all it sends (about
    // 0.1 s for a sensor that answers at once; the same limit as open()).
    // The parameters are not read: geometry() stays all zero,
    // identity().model and parameterFields stay empty, and start() fails with
    // NotConnected. An RS-232 sensor found at another rate than `bitRateBps`
    // is left at it. The laser stays off.
    bool openForIdentity(const std::string& device, long bitRateBps = DEFAULT_BIT_RATE_BPS);

    bool isOpen() const;

    // Stops the stream (laser off), waiting a short while (STOP_TIMEOUT,
    // 300 ms, longer on a slow line as for stop()) for the sensor to
    // confirm, and closes the link. Does nothing when not open.
    // False, with StopUnanswered, when the sensor did not confirm: its laser
    // may still be on; or with LinkLost when the link had gone. Closed
    // either way.
    bool close();

    // What open() read; all zero and empty while not open. The references
    // live as long as the object; open() and close() change what they show.
    const Geometry& geometry() const;
    const SensorIdentity& identity() const;
    const LinkInfo& link() const;

    // Asks the sensor how it is (the II reply) while no stream runs. Blocks
    // for REPLY_TIMEOUT (0.4 s) at most. Fails with NotConnected (not open, or streaming),
    // NoReply, NotScip2 or LinkLost; `state` is then left as it was.
    bool readState(SensorState& state);

    // Starts the scan stream over the whole measurable field (laser on):
    // every scan or, on an RS-232 line too slow for that, every k-th, so
    // that each crosses before the next is due; on one too slow even for
    // every tenth, with neighbouring steps grouped into one reading, as few
    // as the line needs (stream().clusterSteps; a reading's angle is its
    // group's middle, Geometry::angleRad()). Fails with LineTooSlow, sending
    // no stream command, on a line that no grouping fits. Blocks until the
    // sensor has acknowledged it, REPLY_TIMEOUT (0.4 s) at most. A failed
    // start leaves the link closed, but on a sensor opened with
    // openForIdentity(), where it fails at once with NotConnected and stays
    // open.
    bool start();
    // As start(), each step carrying `content`: distances (as start()), with
    // their intensities, or every echo, with or without intensity
    // (stream().stepContent records it; Scan.h says where each value goes).
    // A sensor of the 240-degree class of 1024 steps a turn (PP's ARES)
    // is never sent an intensity or echo command (such a request has left
    // these units silent until their power was cycled): start() fails at once
    // with NotOffered. Elsewhere a sensor that answers the request as a
    // command it does not know is asked once more (a first try can fail
    // after a reconnect), then start() fails with NotOffered. With
    // NotOffered, no stream runs and the sensor stays open, for a start()
    // of what it does offer.
    bool start(StepContent content);
    // Stops the stream (laser off), waiting for the sensor's confirmation
    // for STOP_TIMEOUT (300 ms) at most, and on an RS-232 line too slow for
    // every scan as long again as a scan reply takes to cross it (the
    // confirmation comes behind the one on its way); the link stays open,
    // for readState() or start(), and no stream runs either way.
    // Fails with LinkLost, or StopUnanswered when the sensor did not
    // confirm: its laser may still be on. Does nothing when no stream runs.
    bool stop();
    bool isStreaming() const;

    // The stream that start() started: its command, what each step carries,
    // its steps and grouping, every k-th scan and the interval between
    // scans. All zero and empty while no stream runs. The reference lives as
    // long as the object; start(), stop() and close() change what it shows.
    // Does not block.
    const StreamDescription& stream() const;

    // Every scan of the stream, in order: replaces `scan` with the oldest
    // complete scan not handed out before (its vector's room is reused, so a
    // caller that keeps one Scan allocates nothing). None is skipped while
    // the caller keeps up; a caller that falls behind by more than the
    // library keeps (the newest KEPT_SCANS, 128: 3.2 s at 40 scans a second;
    // with their ranges and replies about 1.5 MB at 1081 steps, 3.1 MB at 2161)
    // loses the oldest, counted in the next scan's lostBefore (Scan.h says
    // what it counts). Blocks until one is there, or fails: after
    // NO_SCAN_INTERVALS (four) reply intervals without one (NoScan, or
    // NoValidScan when bytes kept coming that were no scan; PortShared when
    // another program reading the port took them; all three Passing: the
    // stream runs on, call again), MIN_NO_SCAN_WAIT (200 ms) at least;
    // LOST_LINK_PACE (150 ms) after the call began once the link has gone and
    // every scan that came before it was handed out (LinkLost: it stays gone;
    // open again); at once when no stream runs (NotConnected). On failure
    // `scan.rangesMm` is left empty, the other fields as they were.
    bool next(Scan& scan);

    // As next(), but the newest complete scan not handed out before: those
    // that came before it are skipped (its lostBefore counts them). For a
    // program that shows the sensor's view and needs no history.
    bool latest(Scan& scan);

    // As next() and latest(), but waiting at most `maxWait`: for a caller
    // that must look up between waits (for a signal, a user's key) without
    // changing when the stream fails. False with failure() None when
    // `maxWait` passed and the stream is not yet due to be given up: call
    // again; the give-up time runs on from the first of such calls in a row.
    bool next(Scan& scan, std::chrono::milliseconds maxWait);
    bool latest(Scan& scan, std::chrono::milliseconds maxWait);

    // A calibration of this sensor's scan times: `offset` is added to the
    // measuredAt and measuredAtSteady of every scan next() and latest() hand
    // out from now on (positive: later), those already waiting included;
    // measuredAtError is not changed. For a sensor whose replies leave a
    // fixed delay later than REPLY_DEPARTURE_TURNS assumes (Scan.h), set
    // minus that delay; one measured against a reference clock, the
    // reference's time less measuredAt. Kept across open(), start() and
    // close(); 0 at first. An offset beyond +-MAX_TIME_OFFSET is taken as
    // that bound. Does not block; from the object's one thread, as every call.
    void setTimeOffset(std::chrono::nanoseconds offset);
    std::chrono::nanoseconds timeOffset() const;

    // How the running stream fares since start(): bytes, scans, lost and
    // damaged ones, the sensor clock's drift. All zero while none runs.
    // Does not block.
    LinkHealth linkHealth() const;

    // The cause of the last call that failed; None after one that succeeded.
    Failure failure() const;
    // One line that tells the user about it: the device, the cause and the
    // fix where there is one; empty after a call that succeeded. Valid until
    // the next call on this object.
    const char* what() const;

  private:
    // The viewer's class is an adapter over this one.
    friend class UrgCtrl;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qrk

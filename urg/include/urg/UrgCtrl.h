// SPDX-License-Identifier: Apache-2.0
#pragma once

// A scanning laser range finder on a serial port or on the network, spoken
// to in SCIP 2.0.
//
// connect() opens the link, brings the sensor into a known state and starts a
// continuous scan stream; capture() then hands out the newest complete scan.
// The class prints nothing and throws nothing: failures are reported through
// return values, failure() and what(). It is an adapter over a qrk::Sensor:
// the same session, budgets, stop and texts, with the contract below; the
// times quoted are named in Limits.h.
//
// Threads: an object is used from one thread at a time (the calls are not
// synchronised); separate objects, each with its own sensor, may be used
// from separate threads. capture() reads the stream in the calling thread:
// the object starts no thread of its own.

#include <memory>
#include <string>
#include <vector>

#include <urg/Export.h>
#include <urg/Failure.h>
#include <urg/Limits.h>

namespace qrk {

// The environment variable whose value, when set and not empty, connect()
// takes in place of the device it is given. The library's other classes
// never read it; a command that lets it name a device reads it itself.
constexpr char DEVICE_VARIABLE[] = "URG_DEVICE";

class URG_API UrgCtrl {
  public:
    UrgCtrl();
    ~UrgCtrl();  // as Sensor::close(): stops the stream (laser off), closes the link

    UrgCtrl(const UrgCtrl&) = delete;
    UrgCtrl& operator=(const UrgCtrl&) = delete;

    // Opens `device` and starts streaming over the sensor's whole measurable
    // range. `device` is a serial port's path (it begins with '/' or '.'),
    // reached at `bitRateBps` bit/s or, for an RS-232 sensor set to another
    // standard rate, at that rate, which the sensor is then asked to change
    // to `bitRateBps`; or an Ethernet sensor's HOST[:PORT] (an IPv4 address, a
    // bracketed IPv6 address or a host name; port 10940 when none is given),
    // where `bitRateBps` plays no part. The environment variable URG_DEVICE,
    // when set and not empty, replaces `device`. Blocks at most
    // CONNECT_BUDGET (1.9 s), a host name's lookup and the stream's start
    // included. A second connect() first closes the link of the first.
    bool connect(char const* device, long bitRateBps);

    // One line that describes the last failure: the device, the cause and the
    // fix where there is one. Empty when nothing has failed since the last
    // connect() that succeeded. The text stays valid until the next call of
    // connect() or capture() on this object, or its destruction.
    const char* what() const;

    // The cause of the last failure, as what() words it; Failure::None when
    // nothing has failed since the last connect() that succeeded.
    Failure failure() const;

    // Replaces the contents of `rangesMm` with the newest complete scan that
    // has not been returned before, one range in millimetres per step from the
    // first measurable step on, and returns their count. Values below
    // minDistance() are the sensor's error codes, passed on as they came.
    // Stores the scan's sensor time stamp in milliseconds through
    // `timestampMs` unless it is null; the sensor's clock wraps after 2^24 ms
    // (4.66 h), the stamps given here keep counting past that. A step back of
    // the sensor's clock by at most half of that (a reset) is no wrap: the
    // stamps step back with it. Blocks until such a scan is there. Returns a
    // negative count, with what() set and `rangesMm` empty, when no scan
    // arrives within NO_SCAN_INTERVALS (four) scan intervals (on a slow
    // RS-232 line, four times the time a scan takes to cross it),
    // MIN_NO_SCAN_WAIT (200 ms) at least; LOST_LINK_PACE (150 ms) after the
    // call began once the link is gone; and UNCONNECTED_PACE (100 ms) after
    // it when not connected: a caller retrying at once does not spin. A link that has gone
    // (unplugged, closed) has its port closed at once, so the system can give
    // its name to the sensor when it is back.
    int capture(std::vector<long>& rangesMm, long* timestampMs);

    // Angle of reading `index` in radians: 0 straight ahead, counter-clockwise
    // positive seen from above. On an RS-232 line too slow for every tenth
    // scan at full resolution, neighbouring steps are grouped into one
    // reading, and the angles are those of the groups' middles.
    double index2rad(int index) const;

    // Bounds of a valid range in millimetres, as the sensor reports them;
    // smaller values are error codes, not distances. 0 before connect().
    long minDistance() const;
    long maxDistance() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qrk

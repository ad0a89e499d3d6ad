// SPDX-License-Identifier: Apache-2.0
#pragma once

// One sensor, from the moment it is found on a byte stream until the stream
// is closed: the protocol link on it, what the sensor said about itself, and
// its scan stream. Every program of the library talks to a sensor through a
// session; it runs on any byte stream, a real port or the tests' fake.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <urg/LinkHealth.h>

#include "ByteStream.h"
#include "Clock.h"
#include "Deadline.h"
#include "ParameterFields.h"
#include "ReplyFields.h"
#include "Result.h"
#include "ScanStream.h"
#include "ScipLink.h"

namespace qrk {

class SensorSession {
  public:
    // What a session is opened for.
    enum class OpenFor {
        // A stream: open() reads the parameters (PP), which start() needs,
        // and asks a sensor found at another rate to change to the one asked.
        Streaming,
        // Questions only (ask(): VV, II), for a caller who wants to know which
        // sensor it is or how it is, fast: neither PP nor SS is sent, so the
        // geometry stays all zero, start() fails and the sensor's bit rate
        // stays as it was found.
        Questions,
    };

    // Finds the sensor on `stream`: on a serial line (one with a line speed)
    // at the rate the line is set to or, when nothing sane answers there, at
    // the sensor's other standard rates, then asks a sensor found at another
    // rate to change to `bitRateBps`; stops a stream an earlier client left
    // running, switches the sensor to SCIP 2.0 and reads its parameters (PP).
    // Sends QT, SCIP2.0, SS and PP only; for Questions QT and SCIP2.0 only.
    // Blocks until `deadline` (on `clock`) at most. Fails with the failure
    // whose text tells the user what to do; over a network a peer that
    // closes before the stream runs is ClosedAtOnce, since these sensors
    // serve one client at a time. On failure the stream is closed.
    static Result<std::unique_ptr<SensorSession>> open(std::unique_ptr<ByteStream> stream,
                                                       long bitRateBps, Deadline deadline,
                                                       Clock& clock = steadyClock(),
                                                       OpenFor openFor = OpenFor::Streaming);

    SensorSession(const SensorSession&) = delete;
    SensorSession& operator=(const SensorSession&) = delete;
    ~SensorSession();  // closes the stream; sends nothing (close() first)

    // What PP said, checked, and its reply as sent.
    const Geometry& geometry() const { return geometry_; }
    const FieldsReply& parameters() const { return parameters_; }

    Transport transport() const { return transport_; }
    // The rate the serial line is set to now, and the one the sensor first
    // answered at (they differ when it was asked to change), in bit/s; 0
    // over a network.
    long bitRateBps() const;
    long foundAtBps() const { return foundAtBps_; }

    // Asks `command` (VV or II) and gives its reply. Only while no stream
    // runs. Blocks until the reply or `deadline`. Fails with
    // NoReply, NotScip2 (no valid reply, or an error status) or LinkLost.
    Result<FieldsReply> ask(const char* command, Deadline deadline);

    // Starts the scan stream over the whole measurable field, its steps
    // carrying `content`: every scan or, on a line too slow for that, every
    // k-th. Blocks until the sensor has acknowledged it or `deadline`. Fails
    // with NoReply, NotScip2, StreamRefused or LinkLost; then the session is
    // closed, QT sent first (the stream may run without its acknowledgement
    // having come) without waiting for the reply. On a session opened for
    // Questions it fails at once with NotConnected, sends nothing and stays
    // open; with NotOffered (startStream()) it stays open too, no stream
    // running.
    // What the caller takes of the stream: every scan, each stamped as it
    // arrives (a thread of the session's reads from start() to stop()), or
    // only the newest at each call (the call reads, as one thread less costs
    // a viewer one wake-up a scan). On any clock, a test's too.
    enum class Taking { EveryScan, NewestOnly };
    Result<Done> start(Deadline deadline, Taking taking = Taking::EveryScan,
                       StepContent content = StepContent::Distance);
    OpenFor openedFor() const { return openedFor_; }
    bool streaming() const { return scans_.has_value(); }
    // The running stream; all zero and empty when none runs. Lives until
    // the next start(), stop() or close().
    const StreamDescription& stream() const { return description_; }

    // The scans of the running stream, as ScanStream gives them: every one
    // in order (next), the newest (newest, capture); NotConnected when no
    // stream runs. A link that has gone is closed at once, so that the
    // system can give the device's name to the sensor when it is back.
    Result<Scan> capture();
    Result<Done> next(Scan& into);
    Result<Done> newest(Scan& into);
    // As ScanStream's: waiting at most `slice`, false when nothing came yet.
    Result<bool> nextWithin(Scan& into, Clock::Duration slice);
    Result<bool> newestWithin(Scan& into, Clock::Duration slice);
    // How long capture() waits for a scan before it gives up.
    std::chrono::milliseconds noScanTimeout() const;
    // How long a scan reply of the running stream may still take to cross
    // an RS-232 line slower than the stream (the reply interval): a reply to
    // a command sent now comes behind it, so a wait for one (stop()) needs
    // this much more. Zero on USB and a network, and when no stream runs.
    std::chrono::microseconds replyCrossing() const;

    // Sends QT (laser off, stream stopped) and waits for its reply until
    // `deadline`; the link stays open, for ask() or start(). Fails with
    // LinkLost (also at once once the link has gone), or StopUnanswered
    // when the sensor did not answer (its laser may still be on).
    Result<Done> stop(Deadline deadline);

    // stop() unless the link has gone, then closes the stream either way.
    // Fails as stop() does.
    Result<Done> close(Deadline deadline);

    // True once the link has gone (unplugged, closed) or the stream has
    // been closed.
    bool linkLost() const;
    // How the running stream fares since it started; all zero when none
    // runs.
    LinkHealth health() const;

    // `why` a step on this session failed, as the user is best told: over a
    // network a peer that closes (LinkLost) before sending a byte is
    // ClosedAtOnce, since these sensors serve one client at a time and close
    // the door on the next; one that sent bytes but never a reply speaks
    // another protocol (NotScip2). A sensor found in the middle of a long
    // reply that then gives no reply in time (NoReply, NotScip2) is
    // StaleStream, detail its rate. Any other failure stays as it is.
    Failed told(Failed why) const;

    // Bytes kept while waiting for the end of a reply; never more than
    // ScipLink::MAX_PENDING_BYTES.
    std::size_t pendingBytes() const { return link_.pendingBytes(); }

    // The clock every wait of the session is measured on.
    Clock& clock() const { return link_.clock(); }

  private:
    SensorSession(std::unique_ptr<ByteStream> stream, Clock& clock, OpenFor openFor);

    // Everything open() does after the device is open.
    Result<Done> bringUp(long bitRateBps, Deadline deadline);
    Result<Done> findOnSerialLine(LineSpeed& speed, long bitRateBps, Deadline deadline,
                                  bool& stopAnswered);
    // The rate at which the line carries bytes: the port's, or 0 where bytes
    // come as fast as they are sent (USB, network).
    long lineRateBps(const ScipLink::Arrivals& parametersArrival) const;

    std::unique_ptr<ByteStream> stream_;
    ScipLink link_;  // on *stream_, which lives as long as the session
    Transport transport_;
    OpenFor openedFor_;
    long foundAtBps_ = 0;
    bool foundMidReply_ = false;  // found by a long reply still crossing the line
    Geometry geometry_;
    FieldsReply parameters_;
    long lineRateBps_ = 0;
    StreamDescription description_;  // of the running stream
    StreamPace pace_;                // of the running stream
    std::optional<ScanStream> scans_;
};

// Opens the device that `device` names, the one place where the library
// asks the system for a device: a serial port's path at `bitRateBps`, or a
// network sensor's HOST[:PORT] (looked up and connected within `deadline`).
// `device` is used as given: URG_DEVICE is for the caller to consult. Fails
// with BadDeviceName or one of the opening causes.
Result<std::unique_ptr<ByteStream>> openDevice(const std::string& device, long bitRateBps,
                                               Deadline deadline);

// openDevice(), then SensorSession::open() on it, within `deadline`.
Result<std::unique_ptr<SensorSession>> openSession(
    const std::string& device, long bitRateBps, Deadline deadline,
    SensorSession::OpenFor openFor = SensorSession::OpenFor::Streaming);

}  // namespace qrk

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The floor's link to the sensor, held as a bare client holds one: the port
// opened raw, the stream started with what a client must send (QT, then PP
// for the field, then MD over the whole field as the viewer asks for it), and
// from then on poll and read, the bytes going straight into the floor's
// decoder. No library: the system calls are all here.

#include <chrono>
#include <memory>
#include <string>

#include <urg/Geometry.h>

#include "FloorScanDecoder.h"

namespace qrk::bench {

class FloorLink {
  public:
    // Opens the serial device (or pseudo-terminal) at `devicePath` and starts
    // the stream, waiting at most a few seconds for each reply. Nothing, with
    // `error` saying why, when that fails.
    static std::unique_ptr<FloorLink> start(const std::string& devicePath, std::string& error);
    ~FloorLink();  // sends QT, without waiting for its reply, and closes the port
    FloorLink(const FloorLink&) = delete;
    FloorLink& operator=(const FloorLink&) = delete;

    // The sensor's parameters, as its PP reply gave them.
    const Geometry& geometry() const { return geometry_; }

    enum class Wait { Scan, TimedOut, HungUp };
    // Blocks until a scan newer than the last one has come whole, then takes
    // whatever else has already arrived, so that the decoder's newest scan is
    // the newest there is (Scan); or until `timeout` passes without one
    // (TimedOut), or the line hangs up (HungUp).
    Wait awaitScan(std::chrono::milliseconds timeout);

    const FloorScanDecoder& decoder() const { return decoder_; }
    // What the system said when the line hung up.
    const std::string& hangUp() const { return hangUp_; }

  private:
    FloorLink(int fd, const Geometry& geometry, std::string echo);
    // Reads into the decoder what is there now; false once nothing is.
    bool readWaiting();

    int fd_;
    Geometry geometry_;
    FloorScanDecoder decoder_;
    int readError_ = 0;  // errno of the last read that took nothing; 0: it read 0 bytes
    std::string hangUp_;
};

}  // namespace qrk::bench

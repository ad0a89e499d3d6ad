// SPDX-License-Identifier: Apache-2.0
#pragma once

// The running part of a session: from the stream's start to the files'
// close. One thread: it waits for the next scan in short slices, so that
// between two it looks at the signals, the link's health, the time and the
// files' durability; the library's own thread reads the line meanwhile, so
// no scan is lost while the writes keep up.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <urg/Sensor.h>

#include "HealthMessage.h"
#include "RecordCommandLine.h"
#include "SessionFiles.h"
#include "StderrLines.h"
#include "StopSignals.h"

namespace qrk::record {

class SessionLoop {
  public:
    using Clock = std::chrono::steady_clock;

    // `sensor` streams since `started`; `pendingSignals` came before that.
    SessionLoop(const RecordPlan& plan, Sensor& sensor, SessionFiles& files,
                programs::StopSignals& signals, StderrLines& lines, Clock::time_point started);

    // Records until a signal, the duration, the sensor or a failed write
    // ends it; stops the stream, closes the files and says how it ended.
    // Returns the exit status.
    int run(const std::vector<int>& pendingSignals);

  private:
    enum class Ending { None, Stopped, SensorEnded, WriteFailed };

    void takeScan(const Scan& scan);
    // The scan's echoes into echoesCdr_; left empty (said once) when they
    // make no MultiEchoLaserScan.
    void encodeEchoes(const Scan& scan, WallTimeNs measured);
    void lookAtHealth(Clock::time_point now);
    void takeSignals(const std::vector<int>& signals, Clock::time_point now);
    void everySecond(Clock::time_point now);
    // The stream failed for a while (no scan in time, line noise): said once
    // a spell, in the health channel too, and the recording goes on.
    void sensorSilent(Clock::time_point now);
    void sensorEnded(Clock::time_point now);
    void writeHealth(const HealthNote& note, WallTimeNs logTime, Clock::time_point arrival);
    // On a failed write: says so, and the session ends.
    void wrote(const McapResult<Done>& result, Clock::time_point at);
    void sayNotices();
    void end(Ending ending, const std::string& endedBy, Clock::time_point at);
    int finish();
    double secondsAt(Clock::time_point at) const;

    const RecordPlan& plan_;
    Sensor& sensor_;
    SessionFiles& files_;
    programs::StopSignals& signals_;
    StderrLines& lines_;
    const Clock::time_point started_;

    Ending ending_ = Ending::None;
    std::string endedBy_;
    std::string detail_;
    StreamState state_ = StreamState::Streaming;
    Clock::time_point endedAt_{};

    bool commandLearned_ = false;
    LaserScanGeometry geometry_;
    double sensorScansPerSecond_ = 0;
    std::vector<std::uint8_t> cdr_;
    std::vector<std::uint8_t> rawCdr_;
    std::vector<std::uint8_t> healthCdr_;
    bool laserScanFailureSaid_ = false;
    std::vector<std::uint8_t> echoesCdr_;
    bool echoesFailureSaid_ = false;
    LinkHealth health_;
    LinkHealth tickHealth_;  // as the last tick's message had it
    std::uint64_t scans_ = 0;
    std::uint64_t lost_ = 0;
    Clock::time_point nextSecond_;
    Clock::time_point lastStatusAt_;
    std::uint64_t scansAtLastStatus_ = 0;
};

}  // namespace qrk::record

// SPDX-License-Identifier: Apache-2.0
#pragma once

// A recorded sensor: urg-sim --replay FILE.mcap. It answers as the
// simulated sensor does (a ScipResponder on the recording's geometry takes
// every command first, so that tags, lengths, the SCIP 1.1 boot and TM's
// adjust mode are judged as ever), except that:
// - VV, PP and II get the recorded replies, byte for byte after their echo
//   line, which is the command as received;
// - the recorded stream command gets the acknowledgement, then the recorded
//   scan replies byte for byte, their stamps included, at the recorded pace
//   (Playback); after the last one the stream stays on without scans, or
//   with --loop plays again from the --start scan, its stamps jumping back
//   to the recorded ones;
// - any other stream command (MD, MS, ME, ND, NE) that a sensor would
//   accept gets status 0A, and urg-sim says so in one line: the recording
//   holds no other stream's replies;
// - the one-scan commands get the returns of the scan played last
//   (RecordedScene) with a stamp of the simulated clock, where the recorded
//   stream carried what they ask for (GE its intensities, HD and HE its
//   echoes); else 0A and the line, as for a stream. CR gets 04, the motor's
//   speed being the recorded one.
// Pure but for reading the recording's scans as they are due.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Playback.h"
#include "RecordedScene.h"
#include "Recording.h"
#include "ReplayStamps.h"
#include "ScipResponder.h"
#include "SensorModel.h"
#include "SensorUnit.h"

namespace qrk::sim {

// The status of a stream command the recording does not hold.
constexpr char NOT_RECORDED_STATUS[] = "0A";

// The sensor the recording's PP reply describes, for the commands the
// simulator answers itself. Fails with BadFile, naming the file, when the
// reply lacks a field or a field is no number, or its stream command is no
// stream command it could serve.
SimResult<SensorModel> recordedModel(const Recording& recording);

class RecordingResponder : public SensorUnit {
  public:
    // `recording` must outlive the responder; `model` is recordedModel()'s.
    // The first scan is due one `scanInterval` after the stream starts.
    RecordingResponder(Recording& recording, const SensorModel& model, const UnitSetup& setup,
                       const Playback& playback);

    Response respond(std::string_view command, SinceStart now) override;
    // The motor's turns carry no scans here: they come at the recording's pace.
    std::optional<std::string> scanReply(long /*scanIndex*/) override { return std::nullopt; }
    PacedScans takePacedScans(SinceStart now) override;
    std::optional<SinceStart> nextPacedScan() const override;
    void stopMeasuring() override;
    bool streaming() const override { return unit_.streaming(); }
    const SensorClock& clock() const override { return unit_.clock(); }
    long scanWireTimestampMs(long scanIndex) const override {
        return unit_.scanWireTimestampMs(scanIndex);
    }
    long bitRateBps() const override { return unit_.bitRateBps(); }

  private:
    // "the 1200 scans of FILE", or with --start "scans 801 to 1200 of the 1200 of FILE (from
    // --start)".
    std::string playedText() const;
    // The 0A reply to a scan command the recording cannot answer, and the
    // notice that says so.
    Response notRecorded(std::string_view command);
    // The recorded reply of `symbol` (VV, PP, II), if it is one of them.
    const std::string* recordedReplyOf(std::string_view symbol) const;

    Recording& recording_;
    scip::ScanRequest recordedRequest_;
    RecordedScene scene_;
    ScipResponder unit_;
    Playback playback_;
    ReplayStamps stamps_;
    bool playing_ = false;
    std::vector<std::string> notices_;  // for takePacedScans()
};

}  // namespace qrk::sim

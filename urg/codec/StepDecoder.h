// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reading a scan's steps from its data characters (each line's sum removed,
// the lines joined), for every kind of step a scan command asks for, and
// writing them the same way for the simulated sensor. The layouts beyond
// distances are read from the distance commands' own rules; a unit that
// differs costs a change here:
//   Distance, ShortDistance  a range of `width` characters a step
//   DistanceIntensity        a range, then its intensity: RANGE_CHARS each
//   Echoes                   a range, then while the next byte is
//                            ECHO_SEPARATOR another, MAX_ECHOES at most
//   EchoesIntensity          the same with (range, intensity) pairs
// Echoes are kept in the order they come (nearest first, as sensors send
// them); intensities keep the raw count the sensor sent. Pure: no I/O.

#include <string>
#include <string_view>

#include "ScanCommand.h"

namespace qrk::scip {

struct ScanData;

// Decodes step after step as characters come, across as many add() calls as
// the data has lines: a value or an echo list cut by a line's end carries on
// into the next.
class StepDecoder {
  public:
    // Clears `into`'s values (its room kept) and decodes into it. `width` is
    // the characters a value takes: ScanRequest::rangeChars() of the request.
    StepDecoder(StepValues values, int width, ScanData& into);

    // False when a byte lies outside the value alphabet, a separator stands
    // anywhere but after a whole echo, or a step has more than MAX_ECHOES
    // echoes; the values are then unspecified.
    bool add(std::string_view chars);
    // Ends the data: false when it stops inside a value, an echo or after a
    // separator. The last step is kept on true.
    bool finish();

  private:
    void keepEcho();
    void keepStep();

    ScanData& into_;
    const int width_;
    const int fieldsPerEcho_;  // 1, or 2 with intensity
    const bool echoes_;
    long value_ = 0;
    int chars_ = 0;  // of value_
    int field_ = 0;  // 0 the range, 1 its intensity
    int echo_ = 0;   // of the step being read
    long ranges_[MAX_ECHOES] = {};
    long intensities_[MAX_ECHOES] = {};
    bool echoDone_ = false;   // an echo ended; a separator or the next step may follow
    bool separated_ = false;  // a separator came, its echo not yet
};

// The data characters of `scan`'s steps laid out as above (before they are
// cut into lines): `scan.values` (and `intensities`) for the single-echo
// kinds, echoRanges, echoIntensities and echoCounts for the multi-echo ones.
// Values beyond what `width` carries lose their high bits.
std::string encodeSteps(const ScanData& scan, StepValues values, int width);

}  // namespace qrk::scip

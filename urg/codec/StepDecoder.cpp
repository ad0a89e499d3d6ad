// SPDX-License-Identifier: Apache-2.0
#include "StepDecoder.h"

#include <algorithm>

#include "ScipCodec.h"

namespace qrk::scip {

namespace {
// Turns the characters of scan data lines into steps and back, for single-echo and multi-echo
// layouts. add() gathers characters into a value, keepEcho() files it as a range or an intensity,
// and keepStep() appends the finished step to the caller's ScanData. Progress is kept in members
// between calls, so lines must be added in order and finish() called after the last. encodeSteps()
// writes the same layout without that state.
constexpr int CHAR_MASK = (1 << BITS_PER_CHAR) - 1;
constexpr auto ECHO_SLOTS = static_cast<std::size_t>(MAX_ECHOES);
}  // namespace

StepDecoder::StepDecoder(StepValues values, int width, ScanData& into)
    : into_(into),
      width_(width),
      fieldsPerEcho_(carriesIntensity(values) ? 2 : 1),
      echoes_(carriesEchoes(values)) {
    into_.values.clear();
    into_.intensities.clear();
    into_.echoRanges.clear();
    into_.echoIntensities.clear();
    into_.echoCounts.clear();
}

bool StepDecoder::add(std::string_view chars) {
    for (unsigned char c : chars) {
        if (c == ECHO_SEPARATOR) {
            // A separator is accepted only right after a complete echo, and at most MAX_ECHOES - 1
            // times a step. Single-echo layouts never set echoDone_, so any '&' fails there.
            if (!echoDone_ || echo_ + 1 >= MAX_ECHOES) {
                return false;
            }
            ++echo_;
            echoDone_ = false;
            separated_ = true;
            continue;
        }
        if (c < ENCODING_OFFSET || c > ENCODING_OFFSET + CHAR_MASK) {
            return false;
        }
        // At width 3, "001&002003" gives a step with ranges 1 and 2, stored when the '0' of "003"
        // arrives; finish() stores the step with range 3.
        if (echoDone_) {  // no separator: the next step begins
            keepStep();
        }
        separated_ = false;
        value_ = (value_ << BITS_PER_CHAR) | (c - ENCODING_OFFSET);
        if (++chars_ == width_) {
            keepEcho();
        }
    }
    return true;
}

void StepDecoder::keepEcho() {
    (field_ == 0 ? ranges_ : intensities_)[echo_] = value_;
    value_ = 0;
    chars_ = 0;
    if (++field_ < fieldsPerEcho_) {
        return;
    }
    field_ = 0;
    if (echoes_) {
        echoDone_ = true;  // kept once the next byte shows whether another echo follows
    } else {
        keepStep();
    }
}

void StepDecoder::keepStep() {
    into_.values.push_back(ranges_[0]);
    if (fieldsPerEcho_ == 2) {
        into_.intensities.push_back(intensities_[0]);
    }
    if (echoes_) {
        const auto count = static_cast<std::size_t>(echo_ + 1);
        // Every step fills MAX_ECHOES slots, so step i starts at slot i * MAX_ECHOES. Slots past
        // the count are written as 0 because the arrays still hold values of earlier steps.
        for (std::size_t j = 0; j < ECHO_SLOTS; ++j) {
            into_.echoRanges.push_back(j < count ? ranges_[j] : 0);
            if (fieldsPerEcho_ == 2) {
                into_.echoIntensities.push_back(j < count ? intensities_[j] : 0);
            }
        }
        into_.echoCounts.push_back(static_cast<std::uint8_t>(count));
    }
    echo_ = 0;
    echoDone_ = false;
}

bool StepDecoder::finish() {
    // Refuses data that ends inside a value, after a range whose intensity is due, or on a
    // separator.
    if (chars_ != 0 || field_ != 0 || separated_) {
        return false;
    }
    if (echoDone_) {
        keepStep();
    }
    return true;
}

std::string encodeSteps(const ScanData& scan, StepValues values, int width) {
    std::string chars;
    const bool intensity = carriesIntensity(values);
    if (!carriesEchoes(values)) {
        for (std::size_t i = 0; i < scan.values.size(); ++i) {
            chars += encodeValue(scan.values[i], width);
            if (intensity) {
                chars += encodeValue(i < scan.intensities.size() ? scan.intensities[i] : 0, width);
            }
        }
        return chars;
    }
    for (std::size_t i = 0; i < scan.echoCounts.size(); ++i) {
        // A count of 0 still writes one range, as an empty step would leave no trace in the text;
        // a count above MAX_ECHOES is cut to it.
        const std::size_t count = std::clamp<std::size_t>(scan.echoCounts[i], 1, ECHO_SLOTS);
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t slot = i * ECHO_SLOTS + j;
            if (j > 0) {
                chars += ECHO_SEPARATOR;
            }
            chars += encodeValue(slot < scan.echoRanges.size() ? scan.echoRanges[slot] : 0, width);
            if (intensity) {
                chars += encodeValue(
                    slot < scan.echoIntensities.size() ? scan.echoIntensities[slot] : 0, width);
            }
        }
    }
    return chars;
}

}  // namespace qrk::scip

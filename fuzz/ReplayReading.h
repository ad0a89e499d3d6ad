// SPDX-License-Identifier: Apache-2.0
#pragma once

// The replay's reading path on one file's bytes, as urg-sim --replay takes
// a recording: the reader, the recording's interpretation (Recording::load,
// recordedModel) and the pacing (Playback), looping, with each due scan's
// bytes read again where it stands. Properties: a file that cannot be played
// is refused with one line; a file that can has scans, a scan interval and
// pacing within the recording's bounds, due times that never go back, and
// scans that read back; memory stays within the reader's limits. A property
// that does not hold aborts (FUZZ_CHECK). The fuzz target runs it, and the
// test suite runs it on the inputs the fuzzer found (fuzz/regressions/).

#include <cstddef>
#include <cstdint>

namespace fuzz {

void readReplay(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz

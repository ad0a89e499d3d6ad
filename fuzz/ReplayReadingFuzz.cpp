// SPDX-License-Identifier: Apache-2.0
// The replay's reading path on any bytes (ReplayReading.h): seeded with
// recordings in the layout, stored each way a chunk can be.

#include <cstddef>
#include <cstdint>

#include "ReplayReading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::readReplay(data, size);
    return 0;
}

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The tests' check of an MCAP file, read front to back with the recording
// module's reader: how much of it is whole records, how many messages those
// hold, and whether the file is complete. A file cut short (a killed writer,
// a power cut) is no error: its whole records are counted and its partial
// tail is not. Damage in a whole record is one (McapReader.h says which).

#include <cstdint>
#include <string>

#include "McapFailure.h"

namespace qrk {

struct McapFileState {
    // The magic and the whole records after it, in bytes from the start.
    std::uint64_t wholeBytes = 0;
    std::uint64_t records = 0;   // whole records at the top level, chunks counted once
    std::uint64_t messages = 0;  // Message records in them, in chunks or not
    // The DataEnd, a summary, the Footer and the closing magic end the file,
    // and both their CRCs are right.
    bool complete = false;
};

// Fails as McapReader does, the detail beginning with the path.
McapResult<McapFileState> checkMcapFile(const std::string& path);

}  // namespace qrk

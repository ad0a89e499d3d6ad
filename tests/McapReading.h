// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs tests/mcap-reader/read-mcap.mjs, the readers from outside the project,
// on MCAP files and hands back what it printed: one JSON object per file (see
// the script for its fields), or its one-line error.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qrk::test {

struct McapReadOptions {
    bool allowTruncated = false;  // a file cut short is no error
    bool full = false;            // every scan's ranges, every other message's bytes
};

struct McapReading {
    bool ok = false;
    nlohmann::json files;  // an array, in the order of the paths given
    std::string error;     // the reader's stderr, or why it could not run
};

McapReading readMcap(const std::vector<std::string>& paths, const McapReadOptions& options = {});

// The bytes of what the script gives in hexadecimal.
std::string fromHex(const std::string& text);

}  // namespace qrk::test

// SPDX-License-Identifier: Apache-2.0
#include "McapReading.h"

#include "ChildProcess.h"

namespace qrk::test {

namespace {

// Node starts in well under a second; reading a few megabytes takes a second
// more. The bound only catches a reader that hangs.
constexpr std::chrono::seconds READER_LIMIT{60};

}  // namespace

// Passes the options as flags ahead of the paths, then tells three failures apart: a reader past
// its time limit, a non-zero exit, and output of the wrong shape. ok turns true just before the
// last return, so an early return leaves it false with error filled in.
McapReading readMcap(const std::vector<std::string>& paths, const McapReadOptions& options) {
    SpawnOptions spawn;
    spawn.argv = {"node", MCAP_READER_SCRIPT};
    if (options.allowTruncated) {
        spawn.argv.emplace_back("--allow-truncated");
    }
    if (options.full) {
        spawn.argv.emplace_back("--full");
    }
    spawn.argv.insert(spawn.argv.end(), paths.begin(), paths.end());
    ChildProcess reader(spawn);

    McapReading reading;
    std::optional<int> status = reader.waitForExit(READER_LIMIT);
    if (!status) {
        reader.kill();
        reading.error =
            "read-mcap.mjs still running after " + std::to_string(READER_LIMIT.count()) + " s";
        return reading;
    }
    if (*status != 0) {
        reading.error = reader.startError().empty()
                            ? reader.stderrText()
                            : reader.startError() + " (scripts/install-deps test installs Node.js)";
        return reading;
    }
    // With false as the third argument, parse returns a discarded value instead of throwing. The
    // size check gives one entry per path, so a caller that passed one path may use files[0].
    reading.files = nlohmann::json::parse(reader.stdoutText(), nullptr, false);
    if (reading.files.is_discarded() || !reading.files.is_array() ||
        reading.files.size() != paths.size()) {
        reading.error = "read-mcap.mjs printed no JSON array of " + std::to_string(paths.size());
        return reading;
    }
    reading.ok = true;
    return reading;
}

std::string fromHex(const std::string& text) {
    std::string bytes;
    // Writing i + 1 on the left keeps an empty text from wrapping below zero, and drops an odd
    // last digit. "4d44" gives "MD".
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace qrk::test

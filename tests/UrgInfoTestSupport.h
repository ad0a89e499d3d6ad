// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the tests of the urg-info program share: running it and collecting
// what it printed, urg-sim's command log, and the sensor time's line, which
// changes from run to run.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CommandLogFile.h"
#include "PtyClient.h"

namespace qrk::test {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The library gives up connecting within 2 s; the questions after take less.
constexpr auto INFO_RUN_TIMEOUT = 5s;

// `text` cut at its LFs; a last line without one counts too.
inline Lines splitLines(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

struct InfoRun {
    int exitStatus = -1;
    Lines stdoutLines;
    std::string stderrText;
};

// Runs urg-info with `arguments`, URG_DEVICE unset unless `environment`
// ("NAME=value" entries) sets it, in `workingDirectory` (empty: the test's
// own), and waits for its end.
inline InfoRun runInfo(const Lines& arguments, const Lines& environment = {},
                       const std::string& workingDirectory = {}) {
    SpawnOptions options;
    options.workingDirectory = workingDirectory;
    options.argv = {URG_INFO_PATH};
    options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
    options.setEnv = environment;
    if (environment.empty()) {
        options.unsetEnv = {"URG_DEVICE"};
    }
    ChildProcess child(options);
    std::optional<int> status = child.waitForExit(INFO_RUN_TIMEOUT);
    InfoRun run;
    run.exitStatus = status ? *status : child.kill();
    run.stdoutLines = splitLines(child.stdoutText());
    run.stderrText = child.stderrText();
    return run;
}

// True, or what is wrong: the sensor on the pseudo-terminal `device` sends
// nothing of its own (no stream runs), and II says its laser is off and it
// measures nothing.
inline testing::AssertionResult quietWithLaserOff(const std::string& device) {
    auto client = PtyClient::open(device);
    if (!client) {
        return testing::AssertionFailure() << "cannot open " << device;
    }
    const std::string unasked = client->readFor(300ms);
    if (!unasked.empty()) {
        return testing::AssertionFailure() << unasked.size() << " bytes unasked for";
    }
    std::optional<std::string> status = client->request("II\n");
    if (!status || status->find("\nLASR:OFF;") == std::string::npos ||
        status->find("\nMESM:IDLE;") == std::string::npos) {
        return testing::AssertionFailure() << "II: " << status.value_or("no reply");
    }
    return testing::AssertionSuccess();
}

// `lines` with the sensor time's line checked by its form and taken out.
inline Lines withoutSensorTime(Lines lines) {
    static const std::regex SENSOR_TIME("Sensor time: [0-9A-F]{6}");
    for (auto line = lines.begin(); line != lines.end(); ++line) {
        if (line->rfind("Sensor time: ", 0) == 0) {
            EXPECT_TRUE(std::regex_match(*line, SENSOR_TIME)) << *line;
            lines.erase(line);
            return lines;
        }
    }
    ADD_FAILURE() << "no sensor time line";
    return lines;
}

}  // namespace qrk::test

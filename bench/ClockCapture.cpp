// SPDX-License-Identifier: Apache-2.0
#include "ClockCapture.h"

#include <urg/Sensor.h>

#include <fstream>
#include <map>
#include <sstream>

#include "ScratchFolder.h"
#include "SimProcess.h"

namespace qrk::bench {

namespace {

using std::chrono::nanoseconds;

// readCapture compares this line as a whole. Changing the columns without changing the text would
// let old files be read wrongly.
constexpr const char* HEADER = "# sensor clock capture: scan_period_ns line_rate_bps";
// 16,777,216 ms, so the stamps as sent start again from zero after about 4.7 hours.
constexpr long STAMP_MODULO_MS = 1L << 24;

// The truth log's lines: stamp as sent (24 bits) -> system ns.
std::map<long, long long> readTruth(const std::string& path) {
    // Keyed by the stamp as sent: when a stamp occurs twice, the later line replaces the earlier.
    // Lines that do not begin with two numbers are passed over.
    std::map<long, long long> truth;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        long stamp = 0;
        long long ns = 0;
        if (fields >> stamp >> ns) {
            truth[stamp] = ns;
        }
    }
    return truth;
}

// The steady and the system clock count from different epochs, so only results from the same clock
// may be compared.
template <typename TimePoint>
nanoseconds sinceEpoch(TimePoint when) {
    return std::chrono::duration_cast<nanoseconds>(when.time_since_epoch());
}

// Stream output drops trailing zeros, so 2.0 becomes "2" where std::to_string would give
// "2.000000". That keeps the file names short.
std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

Capture captureStream(const SimStream& stream) {
    Capture capture;
    // Declared before the simulator, so the folder outlives the process that writes its log there.
    qrk::test::ScratchFolder folder;
    const std::string truthPath = folder.path() + "/truth.log";
    std::vector<std::string> arguments = {"--model",       stream.model,
                                          "--truth-log",   truthPath,
                                          "--clock-drift", numberText(stream.driftPpm),
                                          "--send-jitter", numberText(stream.jitterMs),
                                          "--seed",        std::to_string(stream.seed)};
    // Any link other than "tcp" and "pty" has to begin with a number, since std::stol throws
    // otherwise. For those two lineRateBps stays 0.
    if (stream.link == "tcp") {
        arguments.insert(arguments.end(), {"--tcp", "0"});
    } else if (stream.link != "pty") {
        capture.lineRateBps = std::stol(stream.link);
        arguments.insert(arguments.end(), {"--bit-rate", stream.link});
    }
    auto sim = qrk::test::SimProcess::start(arguments);
    if (!sim) {
        capture.failure = "urg-sim: " + qrk::test::lastStartError();
        return capture;
    }
    qrk::Sensor sensor;
    const long openRate = capture.lineRateBps > 0 ? capture.lineRateBps : 115200;
    if (!sensor.open(sim->devicePath(), openRate) || !sensor.start()) {
        capture.failure = sensor.what();
        return capture;
    }
    capture.scanPeriod = sensor.geometry().scanPeriod();
    qrk::Scan scan;
    const auto end = std::chrono::steady_clock::now() + stream.length;
    // The clock is looked at between scans, so a wait inside next can run past the end. When next
    // fails early, the scans so far are kept, and a failure is noted only if there are none.
    while (std::chrono::steady_clock::now() < end && sensor.next(scan)) {
        CapturedScan kept;
        kept.stampMs = static_cast<long>(scan.sensorTime.time_since_epoch().count());
        kept.arrivalSteady = sinceEpoch(scan.arrivalSteady);
        kept.arrivalSystem = sinceEpoch(scan.arrivalSystem);
        kept.replyBytes = scan.reply.size();
        kept.measuredAtSystem = sinceEpoch(scan.measuredAt);
        capture.scans.push_back(kept);
    }
    if (capture.scans.empty()) {
        capture.failure = sensor.what();
    }
    (void)sensor.close();
    // The simulator is stopped before its log is read, so it no longer writes to it.
    sim->stop();
    const std::map<long, long long> truth = readTruth(truthPath);
    for (CapturedScan& kept : capture.scans) {
        // The library's stamps go on counting past 24 bits and the log's do not: 16,777,300 is
        // looked up as 84.
        auto found = truth.find(kept.stampMs % STAMP_MODULO_MS);
        if (found != truth.end()) {
            kept.truthSystem = nanoseconds(found->second);
        }
    }
    return capture;
}

// The length is not part of the name, so streams that differ only in length share one file name.
std::string captureFileName(const SimStream& stream) {
    return stream.model + "-" + stream.link + "-j" + numberText(stream.jitterMs) + "-d" +
           numberText(stream.driftPpm) + "-s" + std::to_string(stream.seed) + ".txt";
}

bool writeCapture(const std::string& path, const Capture& capture) {
    std::ofstream file(path);
    file << HEADER << "\n" << capture.scanPeriod.count() << " " << capture.lineRateBps << "\n";
    for (const CapturedScan& s : capture.scans) {
        // The last column is -1 for a scan without a truth; readCapture turns any negative value
        // back into none.
        file << s.stampMs << " " << s.arrivalSteady.count() << " " << s.arrivalSystem.count() << " "
             << s.replyBytes << " " << s.measuredAtSystem.count() << " "
             << (s.truthSystem ? s.truthSystem->count() : -1) << "\n";
    }
    // Flushing before the check brings out a write error, such as a full disk, that would
    // otherwise show only when the file closes. A file that could not be opened gives false too.
    return static_cast<bool>(file.flush());
}

std::optional<Capture> readCapture(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    if (!std::getline(file, line) || line != HEADER) {
        return std::nullopt;
    }
    Capture capture;
    long long periodNs = 0;
    if (!(file >> periodNs >> capture.lineRateBps) || periodNs <= 0) {
        return std::nullopt;
    }
    capture.scanPeriod = nanoseconds(periodNs);
    CapturedScan s;
    long long steadyNs = 0, systemNs = 0, measuredNs = 0, truthNs = 0;
    // Reading ends at the first record that is incomplete or not numeric, and the ones before it
    // are kept. A file with only its two head lines gives a capture without scans, not nothing.
    while (file >> s.stampMs >> steadyNs >> systemNs >> s.replyBytes >> measuredNs >> truthNs) {
        s.arrivalSteady = nanoseconds(steadyNs);
        s.arrivalSystem = nanoseconds(systemNs);
        s.measuredAtSystem = nanoseconds(measuredNs);
        s.truthSystem = truthNs >= 0 ? std::optional<nanoseconds>(truthNs) : std::nullopt;
        capture.scans.push_back(s);
    }
    return capture;
}

}  // namespace qrk::bench

// SPDX-License-Identifier: Apache-2.0
// The real urg-record against urg-sim for a chosen time, per sensor class:
// its processor time (all threads, the library's reader among them) against
// wall time, its resident memory sampled along the way, the file's growth,
// and the scans it recorded and lost. Prints the figures; exit status 0 when
// every run recorded to its end without a lost scan, 1 otherwise, 2 for bad
// usage.
//
//   bench/record_soak 600                 # ten minutes of each class
//   bench/record_soak 60 --models C270 --sample-every 5
//   bench/record_soak 60 --models C270 --compressions none,lz4,zstd

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FileLines.h"
#include "ProcessUsage.h"
#include "ProcessorTime.h"
#include "ScratchFolder.h"
#include "SimProcess.h"
#include "SoakArguments.h"

namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

// Runs each chosen model with each chosen compression, one run at a time. A run starts a
// simulator, points a recorder at its device path and waits until the simulator's log shows the
// stream command, so launching is not measured. It then samples the recorder at fixed times, stops
// it with SIGINT and parses the scan counts from its stderr text. Processor load and file growth
// come from differences between samples, scan totals from the recorder's summary. Live figures
// must be read before the stop, the summary after it.
constexpr seconds DEFAULT_SAMPLE_INTERVAL{10};
constexpr seconds START_TIMEOUT{10};
constexpr seconds EXIT_TIMEOUT{10};
constexpr int EXIT_BAD_USAGE = 2;
constexpr double KIB_PER_MIB = 1024;
// File sizes are printed in decimal megabytes, memory in units of 1024 KiB.
constexpr double BYTES_PER_MB = 1e6;
constexpr double SECONDS_PER_MINUTE = 60;

// The duration applies to each run, so two models with three compressions take six times as long.
struct SoakOptions {
    seconds duration{0};
    seconds sampleInterval = DEFAULT_SAMPLE_INTERVAL;
    std::vector<std::string> models = {"C270", "A240"};
    // urg-record's --compression for each run; its default when empty.
    std::vector<std::string> compressions = {""};
};

// The processor time and file size are running totals; a rate needs two samples.
struct Sample {
    double atS = 0;
    double processorS = 0;
    long residentKib = 0;
    std::uintmax_t fileBytes = 0;
};

// Returns false on a bad or unknown option, possibly after changing some of the options already.
bool parseOptions(int argc, char** argv, SoakOptions& options) {
    using qrk::bench::parseSeconds;
    if (argc < 2 || !parseSeconds(argv[1], options.duration)) {
        return false;
    }
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--sample-every") {
            if (!parseSeconds(argv[i + 1], options.sampleInterval)) {
                return false;
            }
        } else if (name == "--models" || name == "--compressions") {
            std::vector<std::string>& into =
                name == "--models" ? options.models : options.compressions;
            // A given list replaces the defaults instead of adding to them.
            into.clear();
            std::istringstream list(argv[i + 1]);
            // An empty item between commas is kept: ",lz4" as compressions means one run with the
            // recorder's default, then one with lz4.
            for (std::string item; std::getline(list, item, ',');) {
                into.push_back(item);
            }
        } else {
            return false;
        }
    }
    // Program name, seconds and whole pairs make an even count. With argc 5 the loop reads one
    // pair and leaves a lone last argument, which is refused here.
    return argc % 2 == 0;
}

double mib(long kib) {
    return kib / KIB_PER_MIB;
}

// The library's stream command for the class, as urg-sim's log has it.
std::string streamCommandOf(const std::string& model) {
    return model == "A240"    ? "MD0044072501000"
           : model == "C270F" ? "MD0000216001000"
                              : "MD0000108001000";
}

// Runs one class; prints its lines. True when it recorded to its end
// without a lost scan.
bool soak(const std::string& modelClass, const std::string& compression,
          const SoakOptions& options) {
    const std::string& model = modelClass;
    // Each line names the run: the class, and the compression when chosen.
    const std::string run = compression.empty() ? model : model + " " + compression;
    // Declared before the simulator and the recorder, so it is destroyed after both, which use
    // files in it.
    qrk::test::ScratchFolder folder("tarvik-record-soak");
    const std::string log = folder.path() + "/commands.txt";
    auto simulator = qrk::test::SimProcess::start({"--model", model, "--log", log});
    if (folder.path().empty() || !simulator) {
        std::fprintf(stderr, "record_soak: %s\n", qrk::test::lastStartError().c_str());
        return false;
    }
    const std::string path = folder.path() + "/soak.mcap";
    qrk::test::SpawnOptions spawn;
    spawn.argv = {URG_RECORD_PROGRAM, simulator->devicePath(), "-o", path};
    if (!compression.empty()) {
        spawn.argv.insert(spawn.argv.end(), {"--compression", compression});
    }
    qrk::test::ChildProcess recorder(spawn);
    // The command in the simulator's log shows that the recorder has connected and asked for
    // scans; the clock starts only after that.
    if (!qrk::test::waitForLine(log, streamCommandOf(model), START_TIMEOUT)) {
        std::fprintf(stderr, "record_soak: %s: the recorder did not start: %s\n", run.c_str(),
                     recorder.stderrText().c_str());
        return false;
    }
    const pid_t pid = recorder.pid();
    // A figure that cannot be read does not end the run: processor time falls back to 0 and
    // resident memory to -1, and the file size is asked for without throwing.
    auto sample = [&](steady_clock::time_point start) {
        Sample s;
        s.atS = std::chrono::duration<double>(steady_clock::now() - start).count();
        s.processorS =
            qrk::test::processorTimeOf(pid).value_or(std::chrono::microseconds(0)).count() / 1e6;
        s.residentKib = qrk::bench::residentKib(pid).value_or(-1);
        std::error_code error;
        s.fileBytes = std::filesystem::file_size(path, error);
        return s;
    };
    const steady_clock::time_point start = steady_clock::now();
    std::vector<Sample> samples = {sample(start)};
    std::printf("%s: recording %lld s, a sample every %lld s\n", run.c_str(),
                static_cast<long long>(options.duration.count()),
                static_cast<long long>(options.sampleInterval.count()));
    // Sample times are counted from the start, so the time a sample takes does not add up to a
    // drift. 60 s at an interval of 10 s gives seven samples, the one at 0 s included.
    for (steady_clock::time_point next = start + options.sampleInterval;
         next <= start + options.duration && recorder.running(); next += options.sampleInterval) {
        // Rounded up to whole milliseconds, since rounding down could wake before the sample is
        // due. A recorder that exits during the wait ends the sampling.
        if (recorder.waitForExit(
                std::chrono::ceil<std::chrono::milliseconds>(next - steady_clock::now()))) {
            break;
        }
        // A copy, because push_back may move the vector's elements and leave a reference dangling.
        const Sample previous = samples.back();
        samples.push_back(sample(start));
        const Sample& now = samples.back();
        std::printf("%s %6.0f s: CPU %5.2f %% of a core, resident %.2f MiB, file %.1f MB\n",
                    run.c_str(), now.atS,
                    100 * (now.processorS - previous.processorS) / (now.atS - previous.atS),
                    mib(now.residentKib), now.fileBytes / BYTES_PER_MB);
    }
    // Read before the signal, as the figure disappears with the process.
    const long peakKib = qrk::bench::peakResidentKib(pid).value_or(-1);
    kill(pid, SIGINT);
    const std::optional<int> status = recorder.waitForExit(EXIT_TIMEOUT);
    // Must outlive the match below, which keeps iterators into this string.
    const std::string said = recorder.stderrText();
    std::smatch summary;
    const std::regex summaryLine(
        "stopped by SIGINT after ([0-9.]+) s: ([0-9]+) scans, ([0-9]+) lost");
    // At least three samples are needed: the first is left out of the figures and two more must
    // span some time. A duration under two intervals therefore counts as failed.
    if (!status || *status != 0 || !std::regex_search(said, summary, summaryLine) ||
        samples.size() < 3) {
        std::fprintf(stderr, "record_soak: %s: the recording did not end as it should: %s\n",
                     run.c_str(), said.c_str());
        return false;
    }
    const double recordedS = std::stod(summary[1]);
    const long scans = std::stol(summary[2]);
    const long lost = std::stol(summary[3]);
    const Sample& first = samples[1];  // after the first interval: warmed up
    // With seven samples this is index 3, the one at 30 s of 60.
    const Sample& half = samples[samples.size() / 2];
    const Sample& last = samples.back();
    const double processorS = last.processorS - first.processorS;
    const double wallS = last.atS - first.atS;
    std::printf("%s: %ld scans in %.1f s (%.2f a second), %ld lost\n", run.c_str(), scans,
                recordedS, scans / recordedS, lost);
    // Scans within the sampled span are estimated from the average rate. 2400 scans in 60 s make
    // 2000 in a 50 s span, so 0.1 s of processor time is 0.2 % of a core and 50 us a scan.
    std::printf("%s CPU: %.3f %% of a core from %.0f s to %.0f s (%.1f us a scan)\n", run.c_str(),
                100 * processorS / wallS, first.atS, last.atS,
                1e6 * processorS / (wallS * scans / recordedS));
    std::printf(
        "%s resident memory: %.2f MiB at %.0f s, %.2f MiB at %.0f s, %.2f MiB at %.0f s, "
        "peak %.2f MiB\n",
        run.c_str(), mib(first.residentKib), first.atS, mib(half.residentKib), half.atS,
        mib(last.residentKib), last.atS, mib(peakKib));
    // The rate covers first to last sample, 5 MB in 50 s being 6 MB a minute; the size in brackets
    // is the whole file at the last sample.
    std::printf("%s file: %.2f MB a minute (%.1f MB in %.0f s)\n", run.c_str(),
                (last.fileBytes - first.fileBytes) / BYTES_PER_MB * SECONDS_PER_MINUTE / wallS,
                last.fileBytes / BYTES_PER_MB, last.atS);
    return lost == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Each sample is seen as it is taken, also in a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    SoakOptions options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: record_soak SECONDS [--models C270,A240] [--sample-every SECONDS] "
                     "[--compressions none,lz4,zstd]\n");
        return EXIT_BAD_USAGE;
    }
    bool allWell = true;
    for (const std::string& model : options.models) {
        for (const std::string& compression : options.compressions) {
            // The call stands left of &&, so later runs still take place after one has failed.
            allWell = soak(model, compression, options) && allWell;
        }
    }
    return allWell ? EXIT_SUCCESS : EXIT_FAILURE;
}

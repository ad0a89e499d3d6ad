// SPDX-License-Identifier: Apache-2.0
// The host time the library gives each scan, against the truth urg-sim logs,
// beside the simple estimators on the same streams: for each sensor class
// (A240: 10 scans a second; C270: 40), link (pty, TCP, a paced RS-232 line),
// departure jitter, clock drift and seed, a run of qrk::Sensor reading every
// scan of urg-sim with --truth-log, captured; then the library's estimator
// and each baseline on the capture, against the truth. Prints a table and a
// summary against the goals; asserts nothing. With --soak, 10 minutes at 40
// scans a second with a caller that keeps up (no scan may be lost), then a
// caller that sleeps (the lost count must be what the sleep cost).
//
//   sensor_clock_vs_sim [--seeds N] [--seconds S] [--parallel N] [--only TEXT]
//                       [--keep DIR | --from DIR] [--soak]

#include <urg/Sensor.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ClockCapture.h"
#include "ClockErrors.h"
#include "SimProcess.h"

namespace {

using namespace std::chrono_literals;
using qrk::bench::Capture;
using qrk::bench::RunFigures;
using qrk::bench::SimStream;
using qrk::test::SimProcess;

constexpr double HALF_MS = 0.5;
constexpr double ONE_MS = 1.0;
// The goals: within 0.5 ms from 5 s on at up to this jitter, within 1 ms from
// 10 s on above it.
constexpr double SMALL_JITTER_MS = 2;
// Counted in seconds from the start of a run; a run that gets within the limit exactly at this
// time still meets the goal.
constexpr double SMALL_JITTER_GOAL_S = 5;
constexpr double LARGE_JITTER_GOAL_S = 10;
// Differences below these are the same result.
constexpr double SAME_MS = 0.01;
// Slack for the comparison of goal times: reaching the goal 0.05 s after the best baseline does
// not count as later.
constexpr double SAME_S = 0.1;

// The defaults give 162 runs: 2 classes, 3 links, 3 jitters, 3 drifts and 3 seeds. Nine at a time
// is then one link and jitter per batch, with its 3 drifts and 3 seeds.
struct Options {
    int seeds = 3;
    std::chrono::seconds length = 62s;
    int parallel = 9;
    // Plain text looked for anywhere in a stream's capture file name, not a pattern. Left empty,
    // it is found in every name and so selects all streams.
    std::string only;
    std::string keepFolder;
    // Takes precedence over keepFolder: with both set, captures are read and none is written.
    std::string fromFolder;
    bool soak = false;
};

// The RS-232 line for each class: the common 115200 bit/s for the 10-scan
// one (it carries every 2nd scan), and for the 40-scan one, whose replies
// take 67 ms at 500000 bit/s.
std::string serialLinkOf(const std::string& model) {
    return model == "A240" ? "115200" : "500000";
}

// The nesting order is part of the contract. printTable() and printSummary() group neighbouring
// results, so the seeds of a drift must stay together, and the drifts of a jitter too. Moving a
// loop would split the groups into several rows.
std::vector<SimStream> matrix(const Options& options) {
    std::vector<SimStream> streams;
    for (const char* model : {"A240", "C270"}) {
        for (const std::string& link :
             {std::string("pty"), std::string("tcp"), serialLinkOf(model)}) {
            for (double jitterMs : {0.0, 2.0, 10.0}) {
                for (double driftPpm : {-200.0, 0.0, 200.0}) {
                    for (int seed = 1; seed <= options.seeds; ++seed) {
                        SimStream s{driftPpm, jitterMs, model, link, seed, options.length};
                        if (qrk::bench::captureFileName(s).find(options.only) !=
                            std::string::npos) {
                            streams.push_back(s);
                        }
                    }
                }
            }
        }
    }
    return streams;
}

// Runs on a worker thread of runAll(). A capture that can't be read or made is reported through
// its failure text, so one bad stream does not end the whole matrix.
Capture captureOf(const SimStream& stream, const Options& options) {
    if (!options.fromFolder.empty()) {
        const std::string path = options.fromFolder + "/" + qrk::bench::captureFileName(stream);
        std::optional<Capture> read = qrk::bench::readCapture(path);
        if (!read) {
            // Has no scans, so evaluate() gives it no figures and the summary counts the run as
            // failed.
            Capture missing;
            missing.failure = path + ": no capture";
            return missing;
        }
        return *read;
    }
    Capture capture = qrk::bench::captureStream(stream);
    if (!options.keepFolder.empty()) {
        const std::string path = options.keepFolder + "/" + qrk::bench::captureFileName(stream);
        // A failed write is only reported; the capture in memory is still evaluated. What is
        // written includes captures that carry a failure text.
        if (!qrk::bench::writeCapture(path, capture)) {
            std::fprintf(stderr, "sensor_clock_vs_sim: %s: cannot write\n", path.c_str());
        }
    }
    return capture;
}

// The outcome of one stream. estimators and figures run in parallel, by the same index, and both
// stay empty when the capture had no scans; that emptiness is what the printing code takes as a
// failed run.
struct RunResult {
    SimStream stream;
    std::string failure;
    std::vector<std::string> estimators;
    std::vector<RunFigures> figures;  // per estimator, ours first
    double replayGapMs = 0;
    long scans = 0;
    long unmatched = 0;
};

RunResult evaluate(const SimStream& stream, const Capture& capture) {
    RunResult result;
    result.stream = stream;
    result.failure = capture.failure;
    result.scans = static_cast<long>(capture.scans.size());
    for (const qrk::bench::CapturedScan& scan : capture.scans) {
        result.unmatched += scan.truthSystem ? 0 : 1;
    }
    // The test is on the scans, not on the failure text: a capture that has both is still
    // evaluated.
    if (capture.scans.empty()) {
        return result;
    }
    for (const qrk::bench::ErrorSeries& series : qrk::bench::estimateAll(capture)) {
        result.estimators.push_back(series.estimator);
        result.figures.push_back(qrk::bench::figuresOf(series));
    }
    result.replayGapMs = qrk::bench::replayGapMs(capture);
    return result;
}

// Works in batches and waits for a whole batch before starting the next: 20 streams at 9 in
// parallel run as 9, 9 and 2. The results keep the order of the streams whichever run ends first,
// which the grouping in the tables needs.
std::vector<RunResult> runAll(const std::vector<SimStream>& streams, const Options& options) {
    std::vector<RunResult> results;
    // Captures read from a folder are taken one at a time. Otherwise the number must be above 0,
    // which parse() ensures, or the loop below would not advance.
    const std::size_t parallel =
        options.fromFolder.empty() ? static_cast<std::size_t>(options.parallel) : 1;
    for (std::size_t first = 0; first < streams.size(); first += parallel) {
        std::vector<std::future<Capture>> runs;
        const std::size_t last = std::min(streams.size(), first + parallel);
        for (std::size_t i = first; i < last; ++i) {
            // The launch policy forces a thread of its own; without it a run could be put off
            // until get() and the batch would go one by one. The stream and the options are copied
            // into the task.
            runs.push_back(std::async(std::launch::async, captureOf, streams[i], options));
        }
        for (std::size_t i = first; i < last; ++i) {
            results.push_back(evaluate(streams[i], runs[i - first].get()));
        }
        // Progress goes to stderr, rewriting one line, so the Markdown on stdout can be redirected
        // without it.
        std::fprintf(stderr, "\r%zu of %zu runs", results.size(), streams.size());
    }
    std::fprintf(stderr, "\n");
    return results;
}

// Leaves out the seed, which is what a row is the worst over. Comparing doubles exactly works
// because jitter and drift come from the same literals in matrix().
bool sameCondition(const SimStream& a, const SimStream& b) {
    return a.model == b.model && a.link == b.link && a.jitterMs == b.jitterMs &&
           a.driftPpm == b.driftPpm;
}

// Worst over runs; NAN (never) wins.
double worst(double a, double b) {
    // std::max alone would give a result that depends on the order of its arguments when one is
    // NaN. Here 3 s and never make never, either way round.
    return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b);
}

std::string secondsText(double s) {
    char text[16];
    if (std::isnan(s)) {
        return "never";
    }
    std::snprintf(text, sizeof text, "%.1f", s);
    return text;
}

// Picks the figure the goal is set on: at 0 and 2 ms jitter the time to within 0.5 ms, at 10 ms
// the time to within 1 ms.
double goalSecondsOf(const RunFigures& f, double jitterMs) {
    return jitterMs <= SMALL_JITTER_MS ? f.secondsToHalfMs : f.secondsToOneMs;
}

// With 2 ms jitter, 4.8 s to within 0.5 ms meets the goal and 5.3 s does not; with 10 ms jitter, 9
// s to within 1 ms does. NaN, a limit not reached, fails.
bool meetsGoal(const RunFigures& f, double jitterMs) {
    const double s = goalSecondsOf(f, jitterMs);
    return !std::isnan(s) &&
           s <= (jitterMs <= SMALL_JITTER_MS ? SMALL_JITTER_GOAL_S : LARGE_JITTER_GOAL_S);
}

void printTable(const std::vector<RunResult>& results) {
    std::vector<std::string> estimators;
    for (const RunResult& r : results) {
        // The column names come from the first run that has figures. The rows fill the columns by
        // index, so the runs must list their estimators in the same order.
        if (!r.estimators.empty()) {
            estimators = r.estimators;
            break;
        }
    }
    std::printf("| class | link | jitter ms | drift ppm | least plain ms |");
    for (const std::string& name : estimators) {
        std::printf(" %s |", name.c_str());
    }
    std::printf("\n|---|---|---|---|---|");
    for (std::size_t e = 0; e < estimators.size(); ++e) {
        std::printf("---|");
    }
    std::printf("\n");
    for (std::size_t first = 0; first < results.size();) {
        std::size_t last = first;
        while (last < results.size() &&
               sameCondition(results[first].stream, results[last].stream)) {
            ++last;
        }
        const SimStream& s = results[first].stream;
        std::printf("| %s | %s | %g | %+g |", s.model.c_str(), s.link.c_str(), s.jitterMs,
                    s.driftPpm);
        std::vector<RunFigures> worstOf(estimators.size());
        // Stays infinite, and is printed as such, when no run of the row has figures.
        double leastPlainMs = INFINITY;
        std::string failure;
        for (std::size_t r = first; r < last; ++r) {
            // A run without figures is left out of the worst values while the other seeds still
            // fill the row. If several fail, the text of the last one is shown.
            if (results[r].figures.empty() || results[r].figures.size() != estimators.size()) {
                failure = results[r].failure;
                continue;
            }
            // Index 1 is taken to be plain arrival stamping, so the order in which estimateAll()
            // returns its series matters here as well as for index 0.
            leastPlainMs = std::min(leastPlainMs, results[r].figures[1].smallestMs);
            for (std::size_t e = 0; e < estimators.size(); ++e) {
                const RunFigures& f = results[r].figures[e];
                RunFigures& w = worstOf[e];
                // A p99 that is still NaN is taken to mean that no run has gone into this cell, so
                // the figures are copied. Passing them through worst() instead would keep a NaN
                // starting value for good and print never.
                const bool firstRun = std::isnan(w.p99Ms);
                w.secondsToHalfMs =
                    firstRun ? f.secondsToHalfMs : worst(w.secondsToHalfMs, f.secondsToHalfMs);
                w.secondsToOneMs =
                    firstRun ? f.secondsToOneMs : worst(w.secondsToOneMs, f.secondsToOneMs);
                w.p99Ms = firstRun ? f.p99Ms : std::max(w.p99Ms, f.p99Ms);
            }
        }
        std::printf(" %.3f |", leastPlainMs);
        for (const RunFigures& w : worstOf) {
            std::printf(" %s / %s / %.3f |", secondsText(w.secondsToHalfMs).c_str(),
                        secondsText(w.secondsToOneMs).c_str(), w.p99Ms);
        }
        if (!failure.empty()) {
            std::printf(" failed: %s", failure.c_str());
        }
        std::printf("\n");
        first = last;
    }
}

void printSummary(const std::vector<RunResult>& results) {
    long runs = 0, meets = 0, worseP99 = 0, laterGoal = 0, failed = 0;
    double mostWorseMs = 0, replayGapMs = 0;
    std::string missed;
    for (const RunResult& r : results) {
        if (r.figures.empty()) {
            ++failed;
            continue;
        }
        ++runs;
        const RunFigures& ours = r.figures[0];
        const double jitterMs = r.stream.jitterMs;
        if (meetsGoal(ours, jitterMs)) {
            ++meets;
        } else {
            missed += " " + qrk::bench::captureFileName(r.stream);
        }
        // The best is sought separately for each measure, so the lowest p99 and the earliest goal
        // time may belong to different baselines. Ours has to hold against both.
        double bestP99 = INFINITY;
        double bestGoalS = INFINITY;
        for (std::size_t e = 1; e < r.figures.size(); ++e) {
            bestP99 = std::min(bestP99, r.figures[e].p99Ms);
            const double s = goalSecondsOf(r.figures[e], jitterMs);
            // A baseline that never reaches the goal is passed over. If none does, the value stays
            // infinite and the run can't count as later.
            bestGoalS = std::isnan(s) ? bestGoalS : std::min(bestGoalS, s);
        }
        // With a best baseline of 0.300 ms, 0.305 ms is the same result, while 0.320 ms is worse
        // by 0.020 ms.
        if (ours.p99Ms > bestP99 + SAME_MS) {
            ++worseP99;
            mostWorseMs = std::max(mostWorseMs, ours.p99Ms - bestP99);
        }
        const double oursGoalS = goalSecondsOf(ours, jitterMs);
        // Never reaching the goal counts as later, but only when at least one baseline of the same
        // run did reach it.
        if (std::isfinite(bestGoalS) && (std::isnan(oursGoalS) || oursGoalS > bestGoalS + SAME_S)) {
            ++laterGoal;
        }
        replayGapMs = std::max(replayGapMs, r.replayGapMs);
    }
    std::printf(
        "\nEach cell: from when on (s) the p99 stays within 0.5 ms / within 1 ms (up to 60 s), and "
        "the p99 over 5-60 s (ms); the worst of the seeds.\n");
    std::printf(
        "Goal (within 0.5 ms from 5 s on at jitter <= 2 ms, 1 ms from 10 s on at 10 ms): met in "
        "%ld of %ld runs%s%s\n",
        meets, runs, missed.empty() ? "" : "; missed:", missed.c_str());
    std::printf(
        "Against the best baseline of the same run: p99 over 5-60 s worse in %ld runs (by at "
        "most %.3f ms); the goal's time later in %ld runs\n",
        worseP99, mostWorseMs, laterGoal);
    // A user does not know the drift: each baseline at its worst over the
    // drifts (and seeds) of a class, link and jitter.
    long groups = 0, worseGroups = 0;
    std::string worseNames;
    for (std::size_t first = 0; first < results.size();) {
        std::size_t last = first;
        std::vector<double> worstP99;
        // Drift is left out of the comparison on purpose, so a group spans all drifts and seeds.
        // This relies on matrix() keeping them next to each other.
        while (last < results.size() && results[last].stream.model == results[first].stream.model &&
               results[last].stream.link == results[first].stream.link &&
               results[last].stream.jitterMs == results[first].stream.jitterMs) {
            const RunResult& r = results[last++];
            // A failed run has no figures and changes nothing here. Growing with zeros lets the
            // first real p99 replace the starting value.
            worstP99.resize(std::max(worstP99.size(), r.figures.size()), 0);
            for (std::size_t e = 0; e < r.figures.size(); ++e) {
                worstP99[e] = std::max(worstP99[e], r.figures[e].p99Ms);
            }
        }
        first = last;
        // Nothing to compare, for instance when every run of the group failed; such a group is not
        // counted.
        if (worstP99.size() < 2) {
            continue;
        }
        ++groups;
        // Skips index 0, ours. If one baseline has p99s of 0.2 and 1.4 ms over the drifts and
        // another 0.6 and 0.7, their worst are 1.4 and 0.7, so ours is held against 0.7.
        const double bestWorst = *std::min_element(worstP99.begin() + 1, worstP99.end());
        if (worstP99[0] > bestWorst + SAME_MS) {
            ++worseGroups;
            // first has already moved on to the next group, so the entry before it is the last run
            // of this one.
            const SimStream& g = results[first - 1].stream;
            char name[96];
            std::snprintf(name, sizeof name, " %s-%s-j%g (%.3f against %.3f ms)", g.model.c_str(),
                          g.link.c_str(), g.jitterMs, worstP99[0], bestWorst);
            worseNames += name;
        }
    }
    std::printf(
        "Against the best baseline at its worst over the drifts of a class, link and jitter: p99 "
        "over 5-60 s worse in %ld of %ld%s\n",
        worseGroups, groups, worseNames.c_str());
    // The bound leaves out the delay every scan shares (Scan.h): on the host's
    // own links that delay is most of the error.
    std::printf("Scans within the estimate's own bound, per link:");
    for (const char* link : {"pty", "tcp", "115200", "500000"}) {
        long scans = 0, within = 0;
        for (const RunResult& r : results) {
            // Adds up scans before dividing, so a run with more scans weighs more. A link without
            // any, as --only may leave, is not printed.
            if (r.stream.link == link && !r.figures.empty()) {
                scans += r.figures[0].scans;
                within += r.figures[0].withinBound;
            }
        }
        if (scans > 0) {
            std::printf(" %s %.1f %%", link, 100.0 * static_cast<double>(within) / scans);
        }
    }
    std::printf("\n");
    std::printf(
        "Runs that failed: %ld. The estimator replayed differs from measuredAt by at most "
        "%.6f ms.\n",
        failed, replayGapMs);
}

// Ten minutes at 40 scans a second: no scan may be lost while the caller
// keeps up; then a sleep of 10 s must cost exactly what the queue cannot hold.
void soak(std::chrono::seconds length) {
    auto sim = SimProcess::start({"--model", "C270"});
    qrk::Sensor sensor;
    // The checks run from left to right: the simulator must exist before its path is asked for,
    // and the port must be open before scanning starts. The message repeats the first check, since
    // without a simulator the sensor has no error to tell.
    if (!sim || !sensor.open(sim->devicePath()) || !sensor.start()) {
        std::printf("soak: could not start: %s\n", sim ? sensor.what() : "urg-sim");
        return;
    }
    qrk::Scan scan;
    long lost = 0;
    long scans = 0;
    const auto end = std::chrono::steady_clock::now() + length;
    // Also ends when next() fails, so a scan count far below 40 a second times the length points
    // to an early stop.
    while (std::chrono::steady_clock::now() < end && sensor.next(scan)) {
        lost += scan.lostBefore;
        ++scans;
    }
    // Taken before the sleep, so its counts can be set beside the loop's own and do not include
    // what the sleep costs.
    const qrk::LinkHealth health = sensor.linkHealth();
    std::printf(
        "soak %lld s: %ld scans, %ld lost (link health: %llu scans, %llu lost, %llu "
        "damaged)\n",
        static_cast<long long>(length.count()), scans, lost,
        static_cast<unsigned long long>(health.scans),
        static_cast<unsigned long long>(health.lostScans),
        static_cast<unsigned long long>(health.damagedReplies));
    const qrk::SensorClock::time_point before = scan.sensorTime;
    std::this_thread::sleep_for(10s);
    if (sensor.next(scan)) {
        // At 40 scans a second they are 25 ms apart: a gap of 250 ms is 10 steps with 9 scans in
        // between, hence the minus 1. Sensor time is used so that delays on the host don't enter
        // the count.
        const long missing = static_cast<long>((scan.sensorTime - before) / 25ms) - 1;
        std::printf(
            "sleep 10 s: %ld scans went by unread; the next scan says %ld lost (the "
            "queue keeps %d)\n",
            missing, scan.lostBefore, 128);
    }
}

// A whole number from 1 on, or 0 when `text` is none.
int positive(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0 && value <= 100000 ? static_cast<int>(value)
                                                                       : 0;
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        // Tested before the check for a value because it is the one option that takes none; behind
        // that check, a final --soak would be refused.
        if (argument == "--soak") {
            options.soak = true;
        } else if (!hasValue) {
            return false;
        } else if (argument == "--seeds") {
            options.seeds = positive(argv[++i]);
        } else if (argument == "--seconds") {
            options.length = std::chrono::seconds(positive(argv[++i]));
        } else if (argument == "--parallel") {
            options.parallel = positive(argv[++i]);
        } else if (argument == "--only") {
            options.only = argv[++i];
        } else if (argument == "--keep") {
            options.keepFolder = argv[++i];
        } else if (argument == "--from") {
            options.fromFolder = argv[++i];
        } else {
            return false;
        }
    }
    // Bad numbers are caught here and not where they are read: positive() turns them into 0, which
    // fails one of these tests.
    return options.seeds > 0 && options.length.count() > 0 && options.parallel > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: sensor_clock_vs_sim [--seeds N] [--seconds S] [--parallel N] [--only "
                     "TEXT] [--keep DIR | --from DIR] [--soak]\n");
        return 2;
    }
    if (options.soak) {
        // The soak has a fixed length, so --seconds has no effect on it, and it takes the place of
        // the matrix instead of running before it.
        soak(600s);
        return 0;
    }
    const std::vector<RunResult> results = runAll(matrix(options), options);
    printTable(results);
    printSummary(results);
    // Success means that the runs were carried out and printed; missed goals and failed runs show
    // only in the text.
    return 0;
}

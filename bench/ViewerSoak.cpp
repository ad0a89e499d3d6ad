// SPDX-License-Identifier: Apache-2.0
// Soak: the viewer runs against urg-sim's C270 class in a private X server
// for a chosen time, with a snapshot every few seconds. Samples the viewer's
// resident memory and open descriptors, checks every snapshot complete, and
// prints the figures. Exit status 0 when every snapshot was complete and the
// viewer ran to the end, 1 otherwise, 2 for bad usage.
//
//   bench/viewer_soak 600          # ten minutes
//   bench/viewer_soak 60 --snapshot-every 2 --sample-every 5

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "SimProcess.h"
#include "SoakArguments.h"
#include "SoakSnapshotCheck.h"
#include "ViewerSession.h"
#include "XSession.h"
#include "XvfbServer.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Sets up a scratch folder, an X server, a simulator and the viewer, in that order because each
// step needs what came before, and gives up at the first that fails. The main loop then sleeps
// until a sample, a snapshot or the end is due, whichever comes first. A sample reads the viewer's
// figures from /proc; a snapshot is asked for with a key press, awaited by counting frames and
// then read back from the scratch folder. The loop also ends when the viewer does, and the figures
// gathered so far are still printed.
constexpr seconds DEFAULT_SNAPSHOT_INTERVAL{5};
constexpr seconds DEFAULT_SAMPLE_INTERVAL{5};
constexpr seconds WINDOW_TIMEOUT{15};
constexpr seconds FRAME_TIMEOUT{5};
constexpr seconds EXIT_TIMEOUT{5};
// After space: an update already on its way, the frame running when the key
// arrived, then the one that writes the file.
constexpr int FRAMES_FOR_A_SNAPSHOT = 3;
constexpr int EXIT_BAD_USAGE = 2;
constexpr long KIB_PER_MIB = 1024;

// The viewer's figures at one moment; either is -1 when /proc could not be read.
struct Sample {
    long residentKib = 0;
    long openDescriptors = 0;
};

struct SoakOptions {
    seconds duration{0};
    seconds snapshotInterval = DEFAULT_SNAPSHOT_INTERVAL;
    seconds sampleInterval = DEFAULT_SAMPLE_INTERVAL;
};

// VmRSS of `pid` in KiB; -1 when it cannot be read.
long residentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // A search from position 0 backwards can match only at the start of the line.
        if (line.rfind("VmRSS:", 0) == 0) {
            // sizeof counts the literal's closing zero, so taking 1 off gives 6, the first
            // character after the colon. strtol skips the blanks there and stops at the unit.
            return std::strtol(line.c_str() + sizeof "VmRSS:" - 1, nullptr, 10);
        }
    }
    return -1;
}

// Entries of /proc/PID/fd; -1 when it cannot be read.
long openDescriptors(pid_t pid) {
    DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (folder == nullptr) {
        return -1;
    }
    long count = 0;
    while (const dirent* entry = readdir(folder)) {
        // Leaves out "." and ".."; the other entries are one for each open descriptor.
        count += entry->d_name[0] != '.';
    }
    closedir(folder);
    return count;
}

Sample sample(pid_t pid) {
    return {residentKib(pid), openDescriptors(pid)};
}

// Pads to three digits, so 7 gives data-007.txt and 1000 gives data-1000.txt. It has to match the
// names the viewer chooses, since the file is looked up by it.
std::string snapshotName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "data-%03d.txt", number);
    return name;
}

bool parseOptions(int argc, char** argv, SoakOptions& options) {
    using qrk::bench::parseSeconds;
    if (argc < 2 || !parseSeconds(argv[1], options.duration)) {
        return false;
    }
    // Takes a name and its value at a time and leaves a last name without a value to the check
    // after the loop. An option given twice keeps its last value.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        seconds* target = name == "--snapshot-every" ? &options.snapshotInterval
                          : name == "--sample-every" ? &options.sampleInterval
                                                     : nullptr;
        if (target == nullptr || !parseSeconds(argv[i + 1], *target)) {
            return false;
        }
    }
    // The program name and the duration make two, and each option adds two more, so a complete
    // command line has an even count. "viewer_soak 60 --sample-every" has three and is refused.
    return argc % 2 == 0;
}

double mib(long kib) {
    return static_cast<double>(kib) / KIB_PER_MIB;
}

}  // namespace

int main(int argc, char** argv) {
    SoakOptions options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: viewer_soak SECONDS [--snapshot-every SECONDS] "
                     "[--sample-every SECONDS]\n");
        return EXIT_BAD_USAGE;
    }
    const soak::SnapshotExpectation expectation = soak::c270RoomExpectation();
    // Locals are destroyed in reverse order, on the early returns too, so the viewer goes before
    // the simulator, the X server and the folder it works in.
    qrk::test::ScratchFolder folder("tarvik-soak");
    e2e::XvfbServer xvfb;
    if (folder.path().empty() || xvfb.display().empty()) {
        std::fprintf(stderr, "viewer_soak: no scratch folder or X server: %s\n",
                     xvfb.error().c_str());
        return EXIT_FAILURE;
    }
    e2e::XSession x(xvfb.display());
    auto simulator = qrk::test::SimProcess::start({"--model", "C270"});
    if (!x.connected() || !simulator) {
        std::fprintf(stderr, "viewer_soak: %s\n",
                     x.connected() ? qrk::test::lastStartError().c_str() : "no X connection");
        return EXIT_FAILURE;
    }
    qrk::test::SpawnOptions spawn = e2e::viewerSpawnOptions(xvfb.display(), {});
    spawn.setEnv.push_back("URG_DEVICE=" + simulator->devicePath());
    // The snapshots are looked for in this folder, so the viewer has to run in it.
    spawn.workingDirectory = folder.path();
    qrk::test::ChildProcess viewer(spawn);
    std::optional<e2e::Window> window = x.waitForWindow("Tarvik", WINDOW_TIMEOUT);
    if (!window) {
        std::fprintf(stderr, "viewer_soak: no window; viewer said: %s\n",
                     viewer.stderrText().c_str());
        return EXIT_FAILURE;
    }
    // Tracking has to begin before frames can be waited for. The first sample below is taken only
    // once the viewer is drawing, so its start-up does not count as growth.
    x.trackFrames(*window);
    if (!x.waitForFrames(FRAMES_FOR_A_SNAPSHOT, FRAME_TIMEOUT)) {
        std::fprintf(stderr, "viewer_soak: the window shows no frames\n");
        return EXIT_FAILURE;
    }

    std::printf("soak: %lld s, a snapshot every %lld s, %ld lines expected in each\n",
                static_cast<long long>(options.duration.count()),
                static_cast<long long>(options.snapshotInterval.count()), expectation.readingCount);
    const Sample first = sample(viewer.pid());
    // Starting from the first sample, a run too short for another one prints no growth.
    Sample last = first;
    // Growth in the second half alone tells a leak from warming up.
    Sample half = first;
    bool halfTaken = false;
    long maxResidentKib = first.residentKib;
    int written = 0;
    int complete = 0;
    const steady_clock::time_point start = steady_clock::now();
    const steady_clock::time_point end = start + options.duration;
    steady_clock::time_point nextSnapshot = start + options.snapshotInterval;
    steady_clock::time_point nextSample = start + options.sampleInterval;
    while (steady_clock::now() < end && viewer.running()) {
        // With a snapshot every 2 s and a sample every 5 s, the loop wakes at 2, 4, 5 and 6 s. The
        // end is among the candidates so that a long interval cannot hold the loop past it.
        const steady_clock::time_point next = std::min({nextSnapshot, nextSample, end});
        // Handles the X events (the frame reports) while the time passes.
        x.waitUntil([] { return false; },
                    std::chrono::ceil<milliseconds>(next - steady_clock::now()));
        // The wait was rounded up to whole milliseconds, so that it does not stop a fraction short
        // of the due time and go round again for nothing.
        const steady_clock::time_point now = steady_clock::now();
        if (now >= nextSample) {
            last = sample(viewer.pid());
            maxResidentKib = std::max(maxResidentKib, last.residentKib);
            // Added to the due time rather than to `now`, so a slow snapshot does not shift the
            // schedule: samples every 5 s stay due at 5, 10 and 15 s.
            nextSample += options.sampleInterval;
            // Takes the first sample at or after half time: in a run of 600 s sampled every 5 s,
            // the one due at 300 s.
            if (!halfTaken && now >= start + options.duration / 2) {
                half = last;
                halfTaken = true;
            }
        }
        // No snapshot is begun once the time is up, though a sample due at that moment is still
        // taken. A run of 60 s with one every 5 s asks for 11, from 5 s to 55 s.
        if (now >= nextSnapshot && now < end) {
            nextSnapshot += options.snapshotInterval;
            if (e2e::runXdotool(xvfb.display(), {"windowfocus", "--sync", std::to_string(*window),
                                                 "key", "space"}) != 0 ||
                !x.waitForFrames(FRAMES_FOR_A_SNAPSHOT, FRAME_TIMEOUT)) {
                std::fprintf(stderr, "viewer_soak: snapshot %d: no key or no frames\n",
                             written + 1);
                continue;
            }
            // Raised first, so the numbering begins at data-001.txt.
            const std::string name = snapshotName(++written);
            const std::string fault = soak::checkSnapshot(folder.path() + "/" + name, expectation);
            if (fault.empty()) {
                ++complete;
            } else {
                std::fprintf(stderr, "viewer_soak: %s\n", fault.c_str());
            }
        }
    }
    // Has to be read before terminate() below, after which a viewer that lasted could not be told
    // from one that ended early.
    const bool ranToTheEnd = viewer.running();
    const double frames = static_cast<double>(x.framesSeen());
    const double elapsedS = std::chrono::duration<double>(steady_clock::now() - start).count();

    std::printf(
        "RSS: start %.1f MiB, half time %.1f MiB, end %.1f MiB, max %.1f MiB "
        "(%+.2f MiB, %+.2f MiB in the second half)\n",
        mib(first.residentKib), mib(half.residentKib), mib(last.residentKib), mib(maxResidentKib),
        mib(last.residentKib - first.residentKib), mib(last.residentKib - half.residentKib));
    std::printf("open descriptors: start %ld, end %ld\n", first.openDescriptors,
                last.openDescriptors);
    std::printf("snapshots: %d written, %d complete\n", written, complete);
    std::printf("frames: %.0f in %.0f s (%.1f per second)\n", frames, elapsedS, frames / elapsedS);
    if (!ranToTheEnd) {
        std::printf("the viewer ended early: %s\n", viewer.stderrText().c_str());
    }
    viewer.terminate(EXIT_TIMEOUT);
    // A run without a single snapshot fails: with a duration of 5 s and the default interval, the
    // first falls due only at the end and is not taken.
    return ranToTheEnd && complete == written && written > 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

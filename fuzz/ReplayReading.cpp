// SPDX-License-Identifier: Apache-2.0
#include "ReplayReading.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "FuzzSupport.h"
#include "OutsideText.h"
#include "Playback.h"
#include "Recording.h"
#include "RecordingLayout.h"
#include "RecordingResponder.h"

namespace fuzz {

namespace {

using namespace qrk;

// Scans played per input, over as many loops as that takes: enough to pass
// the end of a short recording a few times.
constexpr int PLAYED_SCANS = 64;

// The bytes as a file: a memory file, named by its descriptor.
class MemoryFile {
  public:
    // Creates the descriptor and copies the whole input into it. When creation fails the loop is
    // skipped and ok() tells the caller; a failing write aborts at once.
    MemoryFile(const std::uint8_t* data, std::size_t size)
        : fd_(memfd_create("replay", MFD_CLOEXEC)) {
        for (std::size_t done = 0; fd_ >= 0 && done < size;) {
            // write() may take fewer bytes than asked, so each round continues at data + done
            // until all are stored. An empty input writes nothing and leaves an empty file.
            const ssize_t written = ::write(fd_, data + done, size - done);
            FUZZ_CHECK(written > 0);
            done += static_cast<std::size_t>(written);
        }
    }
    ~MemoryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // The object owns its descriptor; a copy would close the same number a second time.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Opening this path gives the reader its own file offset, starting at 0, though the writes
    // above left fd_ at the end. The path holds only while this object lives.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

// As urg-sim shows a text: one line.
bool isOneLine(const std::string& text) {
    // An empty text fails too: every refusal or warning checked here has to say something.
    return !text.empty() && programs::escapedText(text).find('\n') == std::string::npos;
}

void play(sim::Recording& recording, const sim::SensorModel& model, bool loop) {
    // A recording without a scan interval of its own is paced by the model's scan period; the
    // bounds below apply only to a recorded interval.
    const std::chrono::nanoseconds interval = recording.scanInterval().value_or(model.scanPeriod());
    if (recording.scanInterval()) {
        FUZZ_CHECK(*recording.scanInterval() >= recording::SHORTEST_SCAN_INTERVAL);
        FUZZ_CHECK(*recording.scanInterval() <= recording::LONGEST_SCAN_INTERVAL);
    }
    sim::PlaybackOptions options;
    options.loop = loop;
    sim::Playback playback(recording.logTimesNs(), interval, options);
    FUZZ_CHECK(playback.duration() >= std::chrono::nanoseconds(0));
    FUZZ_CHECK(playback.duration() <= recording::LONGEST_RECORDING);
    FUZZ_CHECK(playback.firstScan().has_value());
    playback.begin(sim::SinceStart{0});
    sim::SinceStart last{0};
    for (int played = 0; played < PLAYED_SCANS; ++played) {
        std::optional<sim::Playback::Due> due = playback.next();
        if (!due) {
            // Only a playback that does not loop may run out of scans before PLAYED_SCANS is
            // reached.
            FUZZ_CHECK(!loop);
            break;
        }
        FUZZ_CHECK(due->scan < recording.scanCount());
        // Equal due times pass; only a step back in time fails.
        FUZZ_CHECK(due->at >= last);
        last = due->at;
        sim::SimResult<std::string> reply = recording.scanReply(due->scan);
        // A scan may fail to read back, as long as the reason is one line; playback then goes on
        // to the next scan.
        FUZZ_CHECK(reply.ok() || isOneLine(reply.detail()));
        // next() is followed by advance() once the due scan has been dealt with, which moves
        // playback on.
        playback.advance();
    }
}

}  // namespace

void readReplay(const std::uint8_t* data, std::size_t size) {
    // Declared before the recording, so it is destroyed after it: the file stays open while play()
    // reads scans from it.
    MemoryFile file(data, size);
    FUZZ_CHECK(file.ok());
    sim::SimResult<std::unique_ptr<sim::Recording>> loaded = sim::Recording::load(file.path());
    // A refusal is a valid outcome for arbitrary bytes, so it ends the run normally once its text
    // is checked.
    if (!loaded.ok()) {
        FUZZ_CHECK(isOneLine(loaded.detail()));
        return;
    }
    sim::Recording& recording = **loaded;
    FUZZ_CHECK(recording.scanCount() > 0);
    FUZZ_CHECK(recording.warning().empty() || isOneLine(recording.warning()));
    sim::SimResult<sim::SensorModel> model = sim::recordedModel(recording);
    if (!model.ok()) {
        FUZZ_CHECK(isOneLine(model.detail()));
        return;
    }
    // Once through, and looping: the byte that ends the input chooses.
    play(recording, *model, size > 0 && (data[size - 1] & 1) != 0);
}

}  // namespace fuzz

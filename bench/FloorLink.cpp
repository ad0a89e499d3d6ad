// SPDX-License-Identifier: Apache-2.0
#include "FloorLink.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "ScipCodec.h"
#include "SensorParameters.h"

namespace qrk::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Each start-up reply is a few hundred bytes: it comes at once or not at all.
constexpr std::chrono::seconds REPLY_TIMEOUT{2};
// A terminal hands out no more than this in one read.
constexpr std::size_t READ_BYTES = 4096;
constexpr char REPLY_END[] = "\n\n";
// sizeof counts the terminating null as well, so one is taken off.
constexpr std::size_t REPLY_END_CHARS = sizeof REPLY_END - 1;
// The viewer's rate; a pseudo-terminal or a USB port ignores it.
constexpr speed_t BIT_RATE = B115200;
// The stream as the viewer asks for it on a USB port: every step its own
// value, every scan sent, without end.
constexpr int NO_CLUSTER = 1;
constexpr int NO_SKIPPED_SCANS = 0;
constexpr int ENDLESS = 0;

// Rounds up, so that 0.4 ms left becomes a wait of 1 ms and not a busy loop of zero waits. Once
// the deadline has passed it gives 0, and poll only looks without waiting.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The events `fd` has once one of `events` is there; 0 when `deadline` came
// first, -1 on an error.
int waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // The time left is worked out anew on each pass, so signals that interrupt poll do not
        // lengthen the wait. The result can hold POLLHUP or POLLERR even though the caller did not
        // ask for them.
        pollfd watched{fd, events, 0};
        const int ready = poll(&watched, 1, remainingMs(deadline));
        if (ready >= 0) {
            return ready == 0 ? 0 : watched.revents;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

int openRaw(const std::string& path, std::string& error) {
    // O_NONBLOCK keeps the open from waiting for a carrier and later reads and writes from
    // blocking. O_NOCTTY keeps the device from becoming the process's controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios settings{};
    if (fd < 0 || tcgetattr(fd, &settings) != 0) {
        // The message is made before close, which may change errno.
        error = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines, so a line without a carrier still works, and CREAD
    // turns the receiver on.
    settings.c_cflag |= CLOCAL | CREAD;
    // Reads never wait in the driver: poll does the waiting.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, BIT_RATE);
    cfsetospeed(&settings, BIT_RATE);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        error = std::string("cannot set raw mode: ") + std::strerror(errno);
        close(fd);
        return -1;
    }
    // Drops what was queued under the old settings, in both directions.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

bool sendLine(int fd, const std::string& command, std::string& error) {
    const std::string line = command + scip::LF;
    const Clock::time_point deadline = Clock::now() + REPLY_TIMEOUT;
    std::size_t sent = 0;
    // A write may take only part of the line, so the loop goes on from `sent`. When the output is
    // full it waits for room until the deadline, and an interrupted write is simply tried again.
    while (sent < line.size()) {
        const ssize_t put = write(fd, line.data() + sent, line.size() - sent);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
        } else if (put < 0 && errno != EINTR &&
                   (errno != EAGAIN || waitFor(fd, POLLOUT, deadline) <= 0)) {
            error = command + ": cannot send: " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// The reply whose echo line is `echo`, from that line to its empty line.
// Blocks before it go; bytes after it stay in `received`.
std::optional<std::string> awaitReply(int fd, const std::string& echo, std::string& received,
                                      std::string& error) {
    const Clock::time_point deadline = Clock::now() + REPLY_TIMEOUT;
    const std::string echoLine = echo + scip::LF;
    for (;;) {
        // Blocks already received are looked through before any wait, so a reply that came in the
        // same read as older data is found even when nothing more follows.
        for (std::size_t end; (end = received.find(REPLY_END)) != std::string::npos;) {
            std::string block = received.substr(0, end + REPLY_END_CHARS);
            received.erase(0, end + REPLY_END_CHARS);
            // Stray bytes may stand before the echo.
            const std::size_t within = block.find(scip::LF + echoLine);
            // The echo must begin a line, either at the start of the block or after a line feed.
            // Otherwise the same characters at the end of a longer line would pass for it.
            if (block.compare(0, echoLine.size(), echoLine) == 0) {
                return block;
            }
            if (within != std::string::npos) {
                // Skips the line feed matched in front of the echo, so both returns give a block
                // that starts with the echo.
                return block.substr(within + 1);
            }
        }
        const int revents = waitFor(fd, POLLIN, deadline);
        char bytes[READ_BYTES];
        const ssize_t count = revents > 0 ? read(fd, bytes, sizeof bytes) : 0;
        // Bytes that were read count before the hang-up flags do, so a reply still in the buffer
        // of a closed line is not lost.
        if (count > 0) {
            received.append(bytes, static_cast<std::size_t>(count));
        } else if (revents == 0 || (revents & (POLLHUP | POLLERR)) != 0 ||
                   (count < 0 && errno != EINTR && errno != EAGAIN)) {
            error = "no reply to " + echo + (revents == 0 ? " in time" : ": the line hung up");
            return std::nullopt;
        }
    }
}

// A PP field's number: "\nNAME:value;sum".
std::optional<long> fieldValue(const std::string& reply, const char* name) {
    // The line feed in front and the colon behind keep the name from matching as a part of another
    // one.
    const std::string key = scip::LF + std::string(name) + ':';
    const std::size_t at = reply.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const char* end = reply.data() + reply.size();
    long value = 0;
    const std::from_chars_result read = std::from_chars(reply.data() + at + key.size(), end, value);
    // The number must end at the semicolon: "1080;" gives 1080, while "10a0;" stops at the letter
    // and gives nothing. A value cut off at the end of the reply is refused as well.
    if (read.ec != std::errc() || read.ptr == end || *read.ptr != ';') {
        return std::nullopt;
    }
    return value;
}

std::optional<Geometry> geometryOf(const std::string& reply) {
    const char* names[] = {scip::MIN_DISTANCE_FIELD,   scip::MAX_DISTANCE_FIELD,
                           scip::STEPS_PER_TURN_FIELD, scip::FIRST_STEP_FIELD,
                           scip::LAST_STEP_FIELD,      scip::FRONT_STEP_FIELD,
                           scip::MOTOR_SPEED_FIELD};
    // values[i] belongs to names[i], and the assignments below go by position, so a new field must
    // be added in both places. One missing or malformed field refuses the whole reply.
    long values[sizeof names / sizeof names[0]] = {};
    for (std::size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        std::optional<long> value = fieldValue(reply, names[i]);
        if (!value) {
            return std::nullopt;
        }
        values[i] = *value;
    }
    Geometry geometry;
    geometry.minDistanceMm = values[0];
    geometry.maxDistanceMm = values[1];
    geometry.stepsPerTurn = static_cast<int>(values[2]);
    geometry.firstStep = static_cast<int>(values[3]);
    geometry.lastStep = static_cast<int>(values[4]);
    geometry.frontStep = static_cast<int>(values[5]);
    geometry.motorRpm = static_cast<int>(values[6]);
    // The steps are checked here because they go on into the stream command and into the step
    // count the decoder is built with. The distances, the front step and the motor speed are taken
    // as sent.
    if (geometry.stepsPerTurn <= 0 || geometry.firstStep < 0 ||
        geometry.lastStep < geometry.firstStep || geometry.lastStep > scip::MAX_STEP) {
        return std::nullopt;
    }
    return geometry;
}

// MD over the whole field, as the viewer sends it, without its line feed.
std::string streamCommand(const Geometry& geometry) {
    // Each %0*d takes two arguments, the width and then the number, which is padded with zeros: at
    // a width of four, step 44 is written 0044. The arguments must stay in these pairs.
    char command[32];
    std::snprintf(command, sizeof command, "%s%0*d%0*d%0*d%0*d%0*d", scip::STREAM_COMMAND,
                  scip::STEP_DIGITS, geometry.firstStep, scip::STEP_DIGITS, geometry.lastStep,
                  scip::CLUSTER_DIGITS, NO_CLUSTER, scip::SKIP_SCANS_DIGITS, NO_SKIPPED_SCANS,
                  scip::SCAN_COUNT_DIGITS, ENDLESS);
    return command;
}

}  // namespace

// Takes over `fd`, which the destructor closes. The decoder is given the command as its echo and
// the step count of this geometry, so it fits only the stream that command started.
FloorLink::FloorLink(int fd, const Geometry& geometry, std::string echo)
    : fd_(fd),
      geometry_(geometry),
      decoder_(std::move(echo), static_cast<std::size_t>(geometry.stepCount())) {}

FloorLink::~FloorLink() {
    // Asks the sensor to end its endless stream. The result is ignored and no reply is awaited,
    // since nothing could be done about a failure here; start sends the same command before
    // anything else.
    const std::string stop = std::string(scip::STOP_COMMAND) + scip::LF;
    (void)write(fd_, stop.data(), stop.size());
    close(fd_);
}

std::unique_ptr<FloorLink> FloorLink::start(const std::string& devicePath, std::string& error) {
    const int fd = openRaw(devicePath, error);
    if (fd < 0) {
        return nullptr;
    }
    std::string received;
    std::optional<std::string> parameters;
    // The stop comes first because a stream may still be running from an earlier user. awaitReply
    // drops that stream's blocks until it meets the stop's own echo, and only then are the
    // parameters asked for.
    if (sendLine(fd, scip::STOP_COMMAND, error) &&
        awaitReply(fd, scip::STOP_COMMAND, received, error)) {
        received.clear();  // the tail of a stream that was running
        if (sendLine(fd, scip::PARAMETERS_COMMAND, error)) {
            parameters = awaitReply(fd, scip::PARAMETERS_COMMAND, received, error);
        }
    }
    std::optional<Geometry> geometry = parameters ? geometryOf(*parameters) : std::nullopt;
    // Set only when a reply came but could not be used; after a failed send or wait, `error`
    // already holds its reason.
    if (parameters && !geometry) {
        error = "PP: no usable parameters in its reply";
    }
    const std::string command = geometry ? streamCommand(*geometry) : std::string();
    // Until a FloorLink exists nothing else owns the descriptor, so every failure after openRaw
    // has to pass through this close.
    if (!geometry || !sendLine(fd, command, error)) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<FloorLink> link(new FloorLink(fd, *geometry, command));
    // Bytes that came in after the parameters reply are still in `received`. They go to the
    // decoder ahead of the first read, so the stream stays in order.
    link->decoder_.feed(received.data(), received.size());
    return link;
}

// Feeds the decoder from at most one successful read and returns true, so callers loop to get
// more. On false, readError_ holds the errno, or 0 when read returned no bytes, for awaitScan's
// message.
bool FloorLink::readWaiting() {
    char bytes[READ_BYTES];
    for (;;) {
        const ssize_t count = read(fd_, bytes, sizeof bytes);
        if (count > 0) {
            decoder_.feed(bytes, static_cast<std::size_t>(count));
            return true;
        }
        if (count == 0 || errno != EINTR) {
            readError_ = count == 0 ? 0 : errno;
            return false;  // nothing now; a hang-up shows in the next poll
        }
    }
}

FloorLink::Wait FloorLink::awaitScan(std::chrono::milliseconds timeout) {
    // A finished scan is noticed by the decoder's count moving on, so one that is already complete
    // at the call does not end the wait.
    const std::size_t before = decoder_.scans();
    const Clock::time_point deadline = Clock::now() + timeout;
    while (decoder_.scans() == before) {
        const int revents = waitFor(fd_, POLLIN, deadline);
        if (revents == 0) {
            return Wait::TimedOut;
        }
        // A hang-up counts only when the read brought nothing. Data still buffered when the line
        // closes is decoded first, and may yet complete a scan.
        if (revents < 0 || (!readWaiting() && (revents & (POLLHUP | POLLERR)) != 0)) {
            hangUp_ = revents < 0 ? std::string("poll: ") + std::strerror(errno)
                                  : "poll gave events " + std::to_string(revents) + ", read " +
                                        (readError_ == 0 ? "nothing" : std::strerror(readError_));
            return Wait::HungUp;
        }
    }
    // Empties the input before returning, so the decoder is up to date. Scans completed here are
    // already counted when the next call begins, and that call waits for a newer one.
    while (readWaiting()) {
    }
    return Wait::Scan;
}

}  // namespace qrk::bench

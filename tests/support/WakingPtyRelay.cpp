// SPDX-License-Identifier: Apache-2.0
#include "WakingPtyRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace qrk::test {

namespace {

// Relays bytes between a pseudo-terminal made here and an already existing port, on a thread of
// its own. start() opens every descriptor before launching the thread, which then runs relay()
// until the stop pipe becomes readable or a copy fails. Until the wake time the loop reads client
// bytes and discards them; afterwards copy() moves bytes in both directions. The destructor stops
// and joins the thread before closing the descriptors they share.
constexpr std::size_t CHUNK_BYTES = 4096;

// Raw mode turns off echo, line buffering and CR/LF translation, any of which would alter the
// relayed bytes.
void makeRaw(int fd) {
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
}

// Copies what `from` has to `to`; false when `from` has hung up.
bool copy(int from, int to) {
    char chunk[CHUNK_BYTES];
    ssize_t count = read(from, chunk, sizeof chunk);
    if (count <= 0) {
        // Both ends are non-blocking, so a read that finds nothing is no hang-up; a count of 0 is.
        return count < 0 && (errno == EAGAIN || errno == EINTR);
    }
    // A write may take only part of the chunk: of 100 bytes, 60 may go first and 40 on the next
    // turn.
    for (ssize_t written = 0; written < count;) {
        ssize_t now = write(to, chunk + written, static_cast<std::size_t>(count - written));
        if (now < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
        written += now > 0 ? now : 0;
    }
    return true;
}

}  // namespace

std::unique_ptr<WakingPtyRelay> WakingPtyRelay::start(const std::string& sensorPath,
                                                      std::chrono::milliseconds deafFor) {
    // Taken before anything is opened, so the time spent on setup counts towards `deafFor`.
    const auto awakeAt = std::chrono::steady_clock::now() + deafFor;
    std::unique_ptr<WakingPtyRelay> relay(new WakingPtyRelay());
    relay->clientMaster_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (relay->clientMaster_ < 0 || grantpt(relay->clientMaster_) != 0 ||
        unlockpt(relay->clientMaster_) != 0) {
        // The destructor closes whatever was opened so far; descriptors still at -1 are skipped.
        return nullptr;
    }
    makeRaw(relay->clientMaster_);
    relay->clientPath_ = ptsname(relay->clientMaster_);
    // Held open, so that the master does not report a hang-up between clients.
    relay->clientSlave_ = open(relay->clientPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    relay->sensorFd_ = open(sensorPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (relay->clientSlave_ < 0 || relay->sensorFd_ < 0 ||
        pipe2(relay->stopPipe_, O_CLOEXEC) != 0) {
        return nullptr;
    }
    makeRaw(relay->sensorFd_);
    // The raw pointer stays valid because the object cannot be copied and its destructor joins the
    // thread.
    relay->relay_ = std::thread([raw = relay.get(), awakeAt] { raw->relay(awakeAt); });
    return relay;
}

void WakingPtyRelay::relay(std::chrono::steady_clock::time_point awakeAt) {
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const bool awake = now >= awakeAt;
        // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on a timeout of 0.
        const int timeoutMs =
            awake ? -1
                  : static_cast<int>(
                        std::chrono::ceil<std::chrono::milliseconds>(awakeAt - now).count());
        pollfd watched[3] = {
            {stopPipe_[0], POLLIN, 0}, {clientMaster_, POLLIN, 0}, {sensorFd_, POLLIN, 0}};
        // While deaf, the sensor's port is left out of the poll, so its bytes stay unread until
        // the wake time.
        int ready = poll(watched, awake ? 3 : 2, timeoutMs);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready <= 0) {
            continue;
        }
        if (watched[0].revents != 0) {
            return;
        }
        if (watched[1].revents & POLLIN) {
            if (!awake) {
                char lost[CHUNK_BYTES];
                (void)!read(clientMaster_, lost, sizeof lost);
            } else if (!copy(clientMaster_, sensorFd_)) {
                return;
            }
        }
        if (awake && (watched[2].revents & POLLIN) && !copy(sensorFd_, clientMaster_)) {
            return;
        }
    }
}

WakingPtyRelay::~WakingPtyRelay() {
    if (relay_.joinable()) {
        // One byte ends even a poll() without a timeout.
        const ssize_t woken = write(stopPipe_[1], "x", 1);
        (void)woken;
        relay_.join();
    }
    for (int fd : {clientMaster_, clientSlave_, sensorFd_, stopPipe_[0], stopPipe_[1]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

}  // namespace qrk::test

#include "SimLoop.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <optional>

namespace qrk::sim {

namespace {

constexpr int NO_FD = -1;

}  // namespace

SinceStart SimLoop::sinceStart(Clock::time_point now) const {
    return std::chrono::duration_cast<SinceStart>(now - parts_.start);
}

void SimLoop::send(const std::string& reply, bool carriesScan) {
    std::string bytes = parts_.faults.shape(reply, carriesScan);
    if (!bytes.empty()) {
        parts_.terminal.send(bytes);
    }
}

void SimLoop::serveCommands(Clock::time_point now) {
    while (std::optional<std::string> command = splitter_.next()) {
        if (parts_.log) {
            parts_.log->record(*command);
        }
        Response response = parts_.responder.respond(*command, sinceStart(now));
        if (!response.bytes.empty()) {
            send(response.bytes, response.carriesScan);
        }
    }
}

bool SimLoop::unplugIfDue(Clock::time_point now) {
    if (!parts_.faults.unplugDue() || !parts_.terminal.isOpen()) {
        return false;
    }
    if (!unplugDeadline_) {
        // Not yet: bytes just written may still be on their way into the
        // queue that unreadBytes() counts. The next scan's time is soon enough.
        unplugDeadline_ = now + UNPLUG_DRAIN_LIMIT;
        return false;
    }
    if (parts_.terminal.unreadBytes() > 0 && now < *unplugDeadline_) {
        return false;
    }
    parts_.terminal.close();
    return true;
}

int SimLoop::run() {
    long scansDone = 0;
    // Left out of poll() until the next scan when the master reports trouble
    // instead of data, so a hang-up can never make the loop spin.
    bool masterResting = false;
    std::optional<Clock::time_point> childDeadline;
    while (true) {
        Clock::time_point now = Clock::now();
        long completed = (now - parts_.start) / parts_.scanPeriod;
        if (completed > scansDone) {
            // Only the newest finished scan goes out if the loop fell behind.
            if (std::optional<std::string> scan = parts_.responder.scanReply(completed - 1)) {
                send(*scan, true);
            }
            scansDone = completed;
            masterResting = false;
            if (unplugIfDue(now) && !parts_.execChild) {
                return 0;
            }
        }
        if (parts_.execChild && childDeadline && now >= *childDeadline) {
            return parts_.execChild->killAndWait();
        }

        Clock::time_point wakeUp = parts_.start + parts_.scanPeriod * (scansDone + 1);
        if (childDeadline) {
            wakeUp = std::min(wakeUp, *childDeadline);
        }
        auto timeout = std::chrono::ceil<std::chrono::milliseconds>(wakeUp - now);
        bool watchMaster = parts_.terminal.isOpen() && !masterResting;
        pollfd fds[3] = {{parts_.signals.fd(), POLLIN, 0},
                         {parts_.terminal.clientWatchFd(), POLLIN, 0},
                         {watchMaster ? parts_.terminal.masterFd() : NO_FD, POLLIN, 0}};
        int ready = poll(fds, 3, static_cast<int>(std::max<long>(0, timeout.count())));
        if (ready < 0 && errno != EINTR) {
            return 1;
        }
        now = Clock::now();

        if (fds[0].revents & POLLIN) {
            for (int signal = parts_.signals.take(); signal != 0; signal = parts_.signals.take()) {
                if (signal != SIGCHLD && !parts_.execChild) {
                    return 0;
                }
                if (signal != SIGCHLD && !childDeadline) {
                    parts_.execChild->requestStop();
                    childDeadline = now + CHILD_STOP_GRACE;
                }
            }
            if (parts_.execChild) {
                if (std::optional<int> status = parts_.execChild->exitStatus()) {
                    return *status;
                }
            }
        }
        // Before the commands: a client that closed before another sent
        // something has always been counted out by the time that is answered.
        if (fds[1].revents & POLLIN) {
            parts_.terminal.noteClientsComingAndGoing();
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            std::string bytes;
            bool healthy = parts_.terminal.receive(bytes);
            splitter_.append(bytes);
            serveCommands(now);
            masterResting = !healthy || !(fds[2].revents & POLLIN);
        }
    }
}

}  // namespace qrk::sim

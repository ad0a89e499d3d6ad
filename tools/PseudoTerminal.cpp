// SPDX-License-Identifier: Apache-2.0
#include "PseudoTerminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace qrk::sim {

namespace {

// Runs a pseudo-terminal whose master and slave are both held by this process. open() prepares the
// pair and an inotify watch on the slave, and hands all three descriptors to one object, which
// owns them until close() or a move. receive() and send() work on the non-blocking master, while
// noteClientsComingAndGoing() uses the watch and a search of /proc to decide when to clear
// exclusive use. A descriptor of -1 means closed or moved away.
constexpr std::size_t READ_CHUNK_BYTES = 4096;
constexpr std::size_t EVENT_BUFFER_BYTES = 4096;

SimFailed systemFailure(const char* what) {
    return failed(SimFailure::NoTransport, std::string(what) + ": " + std::strerror(errno));
}

// Compares device numbers, not path text. stat() follows a /proc fd link without opening the
// slave, so the search raises no inotify open or close event itself.
bool refersTo(const std::string& path, dev_t device) {
    struct stat target {};
    return stat(path.c_str(), &target) == 0 && S_ISCHR(target.st_mode) && target.st_rdev == device;
}

// Whether a process other than this one has `device` open. Counting inotify's
// open and close events cannot tell: it merges an event with the one queued
// before it when both are alike, so two quick closes arrive as one.
bool openElsewhere(dev_t device) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) {
        return true;  // cannot tell: keep what the clients set
    }
    const std::string self = std::to_string(getpid());
    bool found = false;
    for (dirent* process = nullptr; !found && (process = readdir(processes)) != nullptr;) {
        const std::string pid = process->d_name;
        // Only all-digit names are processes. This process is left out because its own held slave
        // would match every time.
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) {
            continue;
        }
        const std::string fdDir = "/proc/" + pid + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (fds == nullptr) {
            continue;  // gone, or another user's: neither can hold our pty
        }
        while (dirent* fd = readdir(fds)) {
            // Skips the "." and ".." entries; the others are descriptor numbers.
            if (fd->d_name[0] != '.' && refersTo(fdDir + "/" + fd->d_name, device)) {
                found = true;
                break;
            }
        }
        closedir(fds);
    }
    closedir(processes);
    return found;
}

}  // namespace

SimResult<PseudoTerminal> PseudoTerminal::open() {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        return systemFailure("cannot open a pseudo-terminal");
    }
    termios mode{};
    bool ready = grantpt(master) == 0 && tcgetattr(master, &mode) == 0;
    if (ready) {
        // Raw mode turns off echo, line editing and newline translation, so bytes pass unchanged.
        cfmakeraw(&mode);
        ready = tcsetattr(master, TCSANOW, &mode) == 0 &&
                fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) == 0 &&
                unlockpt(master) == 0;
    }
    const char* name = ready ? ptsname(master) : nullptr;
    // O_NOCTTY keeps the slave from becoming this process's controlling terminal.
    int heldSlave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK) : -1;
    // Watched after our own open: only clients come and go.
    int watch = heldSlave >= 0 ? inotify_init1(IN_CLOEXEC | IN_NONBLOCK) : -1;
    if (watch < 0 || inotify_add_watch(watch, name, IN_OPEN | IN_CLOSE) < 0) {
        // The message is built before the descriptors are closed, because close() may overwrite
        // errno. A step that failed earlier leaves watch at -1, so it ends up here too.
        SimFailed why = systemFailure("cannot set up the pseudo-terminal");
        for (int fd : {watch, heldSlave, master}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return why;
    }
    return PseudoTerminal(master, heldSlave, watch, name);
}

PseudoTerminal::PseudoTerminal(int masterFd, int heldSlaveFd, int watchFd, std::string slavePath)
    : masterFd_(masterFd),
      heldSlaveFd_(heldSlaveFd),
      watchFd_(watchFd),
      slavePath_(std::move(slavePath)) {}

PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept
    : masterFd_(other.masterFd_),
      heldSlaveFd_(other.heldSlaveFd_),
      watchFd_(other.watchFd_),
      slavePath_(std::move(other.slavePath_)) {
    // Without these, the destructor of the moved-from object would close descriptors the new one
    // uses.
    other.masterFd_ = -1;
    other.heldSlaveFd_ = -1;
    other.watchFd_ = -1;
}

PseudoTerminal::~PseudoTerminal() {
    close();
}

// Reads until the master has nothing left. Bytes read before an error stay in `bytes` even when
// the result is false; end of file also gives false.
bool PseudoTerminal::receive(std::string& bytes) {
    char chunk[READ_CHUNK_BYTES];
    while (true) {
        ssize_t got = ::read(masterFd_, chunk, sizeof chunk);
        if (got > 0) {
            bytes.append(chunk, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
}

std::size_t PseudoTerminal::send(std::string_view bytes) {
    // A write may take only part, so the view shrinks by what went out. If 100 bytes are offered
    // and 60 fit, the next write fails with EAGAIN and 40 is returned. On a closed terminal the
    // whole length counts as dropped.
    while (!bytes.empty() && masterFd_ >= 0) {
        ssize_t put = ::write(masterFd_, bytes.data(), bytes.size());
        if (put > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(put));
        } else if (!(put < 0 && errno == EINTR)) {
            break;
        }
    }
    return bytes.size();
}

void PseudoTerminal::noteClientsComingAndGoing() {
    alignas(inotify_event) char events[EVENT_BUFFER_BYTES];
    ssize_t got = 0;
    bool someoneClosed = false;
    // Reads the watch empty, or poll() would report it readable again at once. After EINTR got is
    // -1, so the inner loop does not run and the read is repeated.
    while ((got = ::read(watchFd_, events, sizeof events)) > 0 || (got < 0 && errno == EINTR)) {
        for (char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            someoneClosed = someoneClosed || (event->mask & IN_CLOSE) != 0;
            // Events vary in length: len bytes of name follow the fixed part.
            at += sizeof(inotify_event) + event->len;
        }
    }
    struct stat slave {};
    // The search through /proc is made only after a close, as an open alone cannot leave the slave
    // without clients.
    if (someoneClosed && heldSlaveFd_ >= 0 && fstat(heldSlaveFd_, &slave) == 0 &&
        !openElsewhere(slave.st_rdev)) {
        ioctl(heldSlaveFd_, TIOCNXCL);
    }
}

int PseudoTerminal::unreadBytes() const {
    int queued = 0;
    // Asked on the slave side, where sent bytes wait for a reader. A closed slave or a failed
    // ioctl counts as 0.
    if (heldSlaveFd_ < 0 || ioctl(heldSlaveFd_, TIOCINQ, &queued) != 0) {
        return 0;
    }
    return queued;
}

// May be called again, and is by the destructor: each descriptor becomes -1 once closed.
void PseudoTerminal::close() {
    if (watchFd_ >= 0) {
        ::close(watchFd_);
        watchFd_ = -1;
    }
    if (masterFd_ >= 0) {
        ::close(masterFd_);
        masterFd_ = -1;
    }
    if (heldSlaveFd_ >= 0) {
        ::close(heldSlaveFd_);
        heldSlaveFd_ = -1;
    }
}

}  // namespace qrk::sim

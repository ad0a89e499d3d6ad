#include "PseudoTerminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qrk::sim {

namespace {

constexpr std::size_t READ_CHUNK_BYTES = 4096;

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::optional<PseudoTerminal> PseudoTerminal::open(std::string& error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = failure("cannot open a pseudo-terminal");
        return std::nullopt;
    }
    termios mode{};
    bool ready = grantpt(master) == 0 && tcgetattr(master, &mode) == 0;
    if (ready) {
        cfmakeraw(&mode);
        ready = tcsetattr(master, TCSANOW, &mode) == 0 &&
                fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) == 0 &&
                unlockpt(master) == 0;
    }
    const char* name = ready ? ptsname(master) : nullptr;
    int heldSlave = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (heldSlave < 0) {
        error = failure("cannot set up the pseudo-terminal");
        ::close(master);
        return std::nullopt;
    }
    return PseudoTerminal(master, heldSlave, name);
}

PseudoTerminal::PseudoTerminal(int masterFd, int heldSlaveFd, std::string slavePath)
    : masterFd_(masterFd), heldSlaveFd_(heldSlaveFd), slavePath_(std::move(slavePath)) {}

PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept
    : masterFd_(other.masterFd_),
      heldSlaveFd_(other.heldSlaveFd_),
      slavePath_(std::move(other.slavePath_)) {
    other.masterFd_ = -1;
    other.heldSlaveFd_ = -1;
}

PseudoTerminal::~PseudoTerminal() {
    close();
}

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

int PseudoTerminal::unreadBytes() const {
    int queued = 0;
    if (heldSlaveFd_ < 0 || ioctl(heldSlaveFd_, TIOCINQ, &queued) != 0) {
        return 0;
    }
    return queued;
}

void PseudoTerminal::close() {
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

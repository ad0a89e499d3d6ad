// SPDX-License-Identifier: Apache-2.0
#include "SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "FdWait.h"
#include "PortAccess.h"
#include "TtyKind.h"

namespace qrk {

namespace {

// Opens a terminal device as an exclusive raw link and moves bytes over it under deadlines.
// Opening goes from the rate table through the terminal check, the lock, the raw settings and the
// flush, and a failure on that path closes the descriptor again. The object then owns the
// descriptor; once it is -1, reads and writes report HungUp and a rate change reports LinkLost.
// Reads wait first and then take what has come, while errors that pass through fail leave their
// number for errorNumber().
struct BitRate {
    long bitsPerSecond;
    speed_t code;
};

constexpr BitRate BIT_RATES[] = {
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {500000, B500000}, {921600, B921600}, {1000000, B1000000},
};

// Only exact matches count: 115200 gives B115200, 115201 gives nothing. Callers look the rate up
// before they touch the device, so an unsupported one changes no setting.
std::optional<speed_t> speedCode(long bitsPerSecond) {
    for (const BitRate& rate : BIT_RATES) {
        if (rate.bitsPerSecond == bitsPerSecond) {
            return rate.code;
        }
    }
    return std::nullopt;
}

Failure classifyOpenError(int errorNumber) {
    switch (errorNumber) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return Failure::NoSuchDevice;
        case EACCES:
        case EPERM:
            return Failure::PermissionDenied;
        case EBUSY:  // TIOCEXCL set by the program that holds it
            return Failure::InUse;
        case EISDIR:
            return Failure::NotSerial;
        default:
            return Failure::OpenFailed;
    }
}

// Closes `fd` unless it is -1, and names the system's error.
Failed failure(int fd, Failure why, int errorNumber) {
    // The caller's errno arrives by value, so this close cannot overwrite the error reported
    // below.
    if (fd >= 0) {
        ::close(fd);
    }
    return failed(why, std::strerror(errorNumber));
}

std::optional<bool> lineRateOf(int fd) {
    struct stat status {};
    // st_rdev is a terminal's device number only when the path led to a character device; anything
    // else gives "unknown" rather than false.
    if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        return std::nullopt;
    }
    return carriesItsRate(ttyKindOf(major(status.st_rdev), minor(status.st_rdev)));
}

void makeRaw(termios& settings) {
    cfmakeraw(&settings);
    // CSIZE is a mask over the size bits, so it has to be cleared before CS8 is set.
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    // With software flow control on, the driver would act on the XON and XOFF bytes instead of
    // passing them through as data.
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Reads never block in the driver: poll does the waiting.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

}  // namespace

Result<std::unique_ptr<SerialPort>> SerialPort::open(const std::string& path, long bitRateBps) {
    std::optional<speed_t> speed = speedCode(bitRateBps);
    if (!speed) {
        return failed(Failure::UnsupportedBitRate, std::to_string(bitRateBps));
    }
    // O_NONBLOCK keeps the open from waiting for a carrier signal. O_CLOEXEC keeps the descriptor,
    // and the lock tied to it, from living on in a program started later.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        const Failure why = classifyOpenError(error);
        if (why == Failure::PermissionDenied) {
            return failed(why, refusalDetail(path));
        }
        return failure(-1, why, error);
    }
    termios settings{};
    // Doubles as the test for a terminal: a regular file opens well but fails here, and so becomes
    // NotSerial.
    if (tcgetattr(fd, &settings) != 0) {
        return failure(fd, Failure::NotSerial, errno);
    }
    // Taken before any setting is changed, so that an opener turned away here leaves the holder's
    // bit rate as it was.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        return failure(fd, error == EWOULDBLOCK ? Failure::InUse : Failure::OpenFailed, error);
    }
    // Keeps ordinary users of other programs out too; harmless where it fails.
    ioctl(fd, TIOCEXCL);
    makeRaw(settings);
    // The two cfset calls only edit the structure; tcsetattr hands it to the driver.
    if (cfsetispeed(&settings, *speed) != 0 || cfsetospeed(&settings, *speed) != 0 ||
        tcsetattr(fd, TCSANOW, &settings) != 0) {
        return failure(fd, Failure::OpenFailed, errno);
    }
    tcflush(fd, TCIOFLUSH);
    return std::unique_ptr<SerialPort>(new SerialPort(fd, bitRateBps, lineRateOf(fd)));
}

Result<Done> SerialPort::setBitRate(long bitRateBps) {
    std::optional<speed_t> speed = speedCode(bitRateBps);
    // Checked before the rate, so a closed port reports LinkLost even when the rate is unsupported
    // too.
    if (fd_ < 0) {
        return failed(Failure::LinkLost);
    }
    if (!speed) {
        return failed(Failure::UnsupportedBitRate, std::to_string(bitRateBps));
    }
    termios settings{};
    // Starts from the port's current settings, so that only the speed changes and the raw mode set
    // at open stays.
    if (tcgetattr(fd_, &settings) != 0 || cfsetispeed(&settings, *speed) != 0 ||
        cfsetospeed(&settings, *speed) != 0 || tcsetattr(fd_, TCSANOW, &settings) != 0) {
        return failed(Failure::OpenFailed, std::strerror(errno));
    }
    tcflush(fd_, TCIOFLUSH);
    // Reached only after the driver took the rate; after a failure bitRateBps() still gives the
    // earlier one.
    bitRateBps_ = bitRateBps;
    return Done{};
}

SerialPort::~SerialPort() {
    close();
}

void SerialPort::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second close, such as the destructor's, do nothing; the system may have given
        // the old number to another file by then.
        fd_ = -1;
    }
}

LinkStatus SerialPort::fail(int errorNumber) {
    errorNumber_ = errorNumber;
    return errorNumber == EIO ? LinkStatus::HungUp : LinkStatus::SystemError;
}

LinkStatus SerialPort::read(std::string& bytes, Deadline deadline) {
    if (fd_ < 0) {
        return LinkStatus::HungUp;
    }
    char chunk[READ_CHUNK_BYTES];
    for (;;) {
        const int revents = waitToRead(fd_, deadline, wake_);
        if (revents <= 0) {
            return revents == 0 ? LinkStatus::TimedOut : fail(errno);
        }
        ssize_t count = ::read(fd_, chunk, sizeof chunk);
        // Bytes win over a hang-up announced with them: they are handed over first, and a later
        // read reports the end.
        if (count > 0) {
            bytes.append(chunk, static_cast<std::size_t>(count));
            return LinkStatus::Ok;
        }
        const int error = count < 0 ? errno : 0;
        if (error == EINTR) {
            // Waits again under the same deadline, so signals do not lengthen the read.
            continue;
        }
        // An unplugged adapter fails with EIO; a closed pty reads 0 beside POLLHUP.
        if (error == EIO || (revents & (POLLHUP | POLLERR)) != 0) {
            return LinkStatus::HungUp;
        }
        if (error != 0 && error != EAGAIN) {
            return fail(error);
        }
        // Readable, yet nothing there and no hang-up: another reader of this
        // port was quicker. A terminal device reads 0 when empty.
        ++readsTakenElsewhere_;
    }
}

LinkStatus SerialPort::write(std::string_view bytes, Deadline deadline) {
    if (fd_ < 0) {
        return LinkStatus::HungUp;
    }
    LinkStatus status = writeAll(fd_, bytes, deadline, [this](const char* data, std::size_t size) {
        return ::write(fd_, data, size);
    });
    // Relies on errno still being the one writeAll's failed call left; other outcomes keep the
    // stored error number.
    return status == LinkStatus::SystemError ? fail(errno) : status;
}

}  // namespace qrk

#include "FdWait.h"

#include <poll.h>

#include <cerrno>

namespace qrk {

int waitForFd(int fd, short events, Deadline deadline) {
    for (;;) {
        pollfd request{fd, events, 0};
        int ready = ::poll(&request, 1, static_cast<int>(deadline.remaining().count()));
        if (ready > 0) {
            return request.revents;
        }
        if (ready == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

int waitToRead(int fd, Deadline deadline) {
    const int revents = waitForFd(fd, POLLIN, deadline);
    if (revents > 0 && (revents & POLLNVAL) != 0) {
        errno = EBADF;
        return -1;
    }
    return revents;
}

}  // namespace qrk

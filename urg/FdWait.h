#pragma once

// Waiting on a file descriptor until a deadline, the one wait the serial port
// and the TCP connection share.

#include "Deadline.h"

namespace qrk {

// Waits until `fd` can serve `events` (poll's POLLIN, POLLOUT) or `deadline`
// passes, again after a signal for the time that remains. The poll revents,
// 0 when the deadline passed first, or -1 on an error (errno set). Blocks.
int waitForFd(int fd, short events, Deadline deadline);

}  // namespace qrk

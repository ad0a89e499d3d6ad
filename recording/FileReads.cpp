// SPDX-License-Identifier: Apache-2.0
#include "FileReads.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qrk {

// A short count at the end of the file is a success, so the caller has to compare it with `size`.
// The descriptor's own position is neither used nor moved.
McapResult<std::size_t> readFullyAt(int fd, const std::string& path, std::uint64_t offset,
                                    std::uint8_t* into, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        // One call may return less than asked: after 60 of 100 bytes, the next asks for 40 at
        // offset + 60.
        ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failed(McapFailure::ReadFailed, path + ": " + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace qrk

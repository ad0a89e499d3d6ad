// SPDX-License-Identifier: Apache-2.0
// Preloaded into urg-sim (LD_PRELOAD): logs when the last byte of each scan
// reply has been written, to the file TARVIK_SCAN_LOG names. It watches
// write(), through which the simulator sends every reply: a reply whose status
// line is 99 (a scan of a running stream) is logged when the write that ends
// it ("\n\n") returns, however many writes it takes.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "MonotonicTimeLog.h"

namespace {

using WriteFunction = ssize_t (*)(int, const void*, size_t);

WriteFunction realWrite() {
    static const auto real = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    return real;
}

ssize_t writeThroughReal(int fd, const void* bytes, size_t count) {
    return realWrite()(fd, bytes, count);
}

qrk::bench::MonotonicTimeLog scanLog("TARVIK_SCAN_LOG", writeThroughReal);

constexpr char REPLY_END[] = "\n\n";
constexpr std::size_t REPLY_END_CHARS = sizeof REPLY_END - 1;
// The status line of a stream's scan: "99" and its sum "b".
constexpr char SCAN_STATUS_LINE[] = "\n99b\n";
// The status line follows the echo of the command, at most this far in.
constexpr std::size_t ECHO_SEARCH_CHARS = 64;

// The descriptor a scan reply is being written to, or -1 when none is. The
// simulator writes each reply whole before the next, so a write while none is
// in progress starts a reply.
int scanInProgressFd = -1;

bool startsScanReply(const char* bytes, std::size_t count) {
    const std::size_t searched = count < ECHO_SEARCH_CHARS ? count : ECHO_SEARCH_CHARS;
    const char* last = bytes + searched;
    return std::search(bytes, last, SCAN_STATUS_LINE,
                       SCAN_STATUS_LINE + sizeof SCAN_STATUS_LINE - 1) != last;
}

bool endsReply(const char* bytes, std::size_t count) {
    return count >= REPLY_END_CHARS &&
           std::memcmp(bytes + count - REPLY_END_CHARS, REPLY_END, REPLY_END_CHARS) == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    const ssize_t put = realWrite()(fd, buffer, count);
    if (put <= 0) {
        return put;
    }
    const char* bytes = static_cast<const char*>(buffer);
    const auto written = static_cast<std::size_t>(put);
    if (scanInProgressFd < 0 && startsScanReply(bytes, written)) {
        scanInProgressFd = fd;
    }
    if (fd == scanInProgressFd && endsReply(bytes, written)) {
        scanLog.recordNow();
        scanInProgressFd = -1;
    }
    return put;
}

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Times of events in a process the benchmark watches from outside (through
// LD_PRELOAD), kept in memory and written to a file in large chunks, so
// logging an event costs a clock read and a store: no allocation, no system
// call in the event's path except every CHUNK_EVENTS events.
//
// The file, named by an environment variable, gets one line per event: the
// CLOCK_MONOTONIC time in nanoseconds (the clock std::chrono::steady_clock
// reads, so it compares across processes). It is created when the library is
// loaded and completed when the process exits normally (exit() or a return
// from main); a process killed by a signal leaves only the full chunks.

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qrk::bench {

class MonotonicTimeLog {
  public:
    // Events kept before one write: 64 KiB, a few minutes of frames. Only
    // the pages in use count towards the watched process's memory.
    static constexpr int CHUNK_EVENTS = 8192;

    // Opens (truncates) the file named by `environmentVariable`; without the
    // variable nothing is logged. `writeBytes` writes to a descriptor (a
    // library that wraps write() passes the real one).
    using WriteFunction = ssize_t (*)(int, const void*, size_t);
    MonotonicTimeLog(const char* environmentVariable, WriteFunction writeBytes)
        : writeBytes_(writeBytes) {
        const char* path = std::getenv(environmentVariable);
        if (path && *path) {
            fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, FILE_MODE);
        }
    }

    ~MonotonicTimeLog() {
        flush();
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    MonotonicTimeLog(const MonotonicTimeLog&) = delete;
    MonotonicTimeLog& operator=(const MonotonicTimeLog&) = delete;

    // Records the present time. Never blocks except to write a full chunk.
    void recordNow() {
        if (fd_ < 0) {
            return;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        timesNs_[count_++] = static_cast<std::int64_t>(now.tv_sec) * NS_PER_S + now.tv_nsec;
        if (count_ == CHUNK_EVENTS) {
            flush();
        }
    }

  private:
    static constexpr std::int64_t NS_PER_S = 1000000000;
    static constexpr mode_t FILE_MODE = 0644;
    // A decimal int64 and its LF.
    static constexpr int LINE_CHARS = 21;

    void flush() {
        // One more for the terminator snprintf adds after the last line.
        static char text[CHUNK_EVENTS * LINE_CHARS + 1];
        int length = 0;
        for (int i = 0; i < count_; ++i) {
            length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length),
                                    "%lld\n", static_cast<long long>(timesNs_[i]));
        }
        count_ = 0;
        for (int written = 0; fd_ >= 0 && written < length;) {
            ssize_t put = writeBytes_(fd_, text + written, static_cast<size_t>(length - written));
            if (put <= 0) {
                break;  // a full disk loses the log, never the watched program
            }
            written += static_cast<int>(put);
        }
    }

    WriteFunction writeBytes_;
    int fd_ = -1;
    int count_ = 0;
    std::int64_t timesNs_[CHUNK_EVENTS] = {};
};

}  // namespace qrk::bench

// SPDX-License-Identifier: Apache-2.0
#pragma once

// Lets this process write no file past a number of bytes (writes fail with
// EFBIG, as on a file system that is full) until it goes.

#include <signal.h>
#include <sys/resource.h>

namespace qrk::test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return set_; }

  private:
    rlimit previous_{};
    sighandler_t previousHandler_;
    bool set_ = false;
};

}  // namespace qrk::test

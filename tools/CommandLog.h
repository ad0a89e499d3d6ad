// SPDX-License-Identifier: Apache-2.0
#pragma once

// The --log file: every command received, one per line, as it came minus its
// terminator, flushed line by line so a test can read it while the simulator
// runs.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "SimResult.h"

namespace qrk::sim {

class CommandLog {
  public:
    // Creates (or empties) the file at `path`. Fails with BadFile.
    static SimResult<CommandLog> open(const std::string& path);

    void record(std::string_view command);

  private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    explicit CommandLog(std::FILE* file) : file_(file) {}

    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace qrk::sim

// SPDX-License-Identifier: Apache-2.0
#pragma once

// A file for urg-sim's --log, in a scratch folder of its own that goes with
// the object (and stays, for inspection, when the test has failed).

#include <string>

#include "ScratchFolder.h"

namespace qrk::test {

class CommandLogFile {
  public:
    // The file's path; empty when no folder could be made.
    const std::string& path() const { return path_; }

  private:
    ScratchFolder folder_{"urg-command-log"};
    std::string path_ = folder_.path().empty() ? std::string() : folder_.path() + "/commands.txt";
};

}  // namespace qrk::test

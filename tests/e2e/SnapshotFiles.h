// SPDX-License-Identifier: Apache-2.0
#pragma once

// Helpers of the snapshot tests: the space key, reading and listing the files
// the viewer wrote, a generated full-scan fixture, and a tmpfs mounted for one
// test.

#include <optional>
#include <string>
#include <vector>

#include "ViewerSession.h"

namespace e2e {

// Presses space `presses` times at once and waits until the frame that
// writes the file has ended; false when the keys could not be sent or the
// frames did not come.
bool takeSnapshot(ViewerSession& session, int presses = 1);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

bool writeFile(const std::string& path, const std::string& content);

// The names of the data-*.txt files in `folder`, sorted.
std::vector<std::string> snapshotFiles(const std::string& folder);

// Writes a replay file with a reading at every step of the A240 model, ranges
// varying from step to step and every 50th one below the distance bounds.
// Returns its path.
std::string writeFullScanFixture(const std::string& folder);

// A tmpfs mounted at `mountPoint` (created if needed) and unmounted when the
// object goes. Needs the right to mount: see mounted() / error().
class TmpfsMount {
  public:
    // `sizeOption`: mount data such as "size=64k".
    enum Access { ReadWrite, ReadOnly };
    TmpfsMount(const std::string& mountPoint, const std::string& sizeOption, Access access);
    ~TmpfsMount();

    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& path() const { return mountPoint_; }

  private:
    std::string mountPoint_;
    std::string error_;
};

// Fills the file system of `folder` with a file of its own until no byte is
// left, then gives back exactly `freeBytes` (a multiple of the block size).
// Returns the space left afterwards as the file system reports it.
long fillLeaving(const std::string& folder, long freeBytes);

}  // namespace e2e

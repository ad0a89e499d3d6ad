// SPDX-License-Identifier: Apache-2.0
#pragma once

// A fresh folder under the temporary directory for one test, removed with
// everything in it when the object goes, unless the test has failed: then it
// is kept for inspection and its path printed.
//
//   qrk::test::ScratchFolder folder;
//   ASSERT_FALSE(folder.path().empty());

#include <string>

namespace qrk::test {

class ScratchFolder {
  public:
    // `prefix` starts the folder's name; six random characters follow.
    explicit ScratchFolder(const std::string& prefix = "tarvik-test");
    ~ScratchFolder();

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Absolute path; empty when no folder could be made.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace qrk::test

// SPDX-License-Identifier: Apache-2.0
#include "ScratchFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>

namespace qrk::test {

// Makes a uniquely named folder and deletes it on destruction; path_ is set only once mkdtemp()
// has succeeded, so an empty one leaves the destructor nothing to do.
ScratchFolder::ScratchFolder(const std::string& prefix) {
    std::string pattern = std::filesystem::temp_directory_path() / (prefix + "-XXXXXX");
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) {
        return;
    }
    if (testing::Test::HasFailure()) {
        std::cerr << "kept for inspection: " << path_ << '\n';
        return;
    }
    std::error_code ignored;
    // The error_code overload reports failures without throwing, as a destructor must not.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace qrk::test

#pragma once

// Test names for a table of cases: each case's `name` field, so that every
// case reports on its own line under a name a reader can find in the table.

#include <gtest/gtest.h>

#include <string>

namespace qrk::test {

struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace qrk::test

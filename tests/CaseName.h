// SPDX-License-Identifier: Apache-2.0
#pragma once

// Test names for a table of cases: each case's `name` field, so that every
// case reports on its own line under a name a reader can find in the table.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

namespace qrk::test {

struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// What gtest shows of a case, in `ctest -N`'s "GetParam() = ..." and beside a
// failed check: its name, where gtest would otherwise dump the struct's bytes
// (pointers among them). gtest finds it by argument-dependent lookup only, so
// a test file takes it into the namespace of its case structs:
//   using qrk::test::operator<<;
template <typename Case,
          typename = decltype(std::declval<std::ostream&>() << std::declval<const Case&>().name)>
std::ostream& operator<<(std::ostream& out, const Case& namedCase) {
    return out << namedCase.name;
}

}  // namespace qrk::test

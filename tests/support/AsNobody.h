// SPDX-License-Identifier: Apache-2.0
#pragma once

// Runs a piece of a test as an ordinary user: in a child process that, when
// the test runs as root (who passes every permission check), first drops to
// the user and group nobody with no supplementary groups.
//
//   std::string text = qrk::test::resultAsNobody([&] { return openAndSay(path); });

#include <sys/types.h>

#include <functional>
#include <string>

namespace qrk::test {

// The user and group the child drops to when run as root.
constexpr uid_t NOBODY_UID = 65534;
constexpr gid_t NOBODY_GID = 65534;

// What `work` returns in the child; "child failed: ..." when the child could
// not drop its privileges, or gave nothing within a few seconds (it is then
// killed). The child ends with _exit, never returning into the test.
std::string resultAsNobody(const std::function<std::string()>& work);

}  // namespace qrk::test

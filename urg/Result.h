// SPDX-License-Identifier: Apache-2.0
#pragma once

// The answer of every fallible step of the library: the value it made, or
// the Failure and the detail that the failure's text needs (BasicResult with
// the library's causes).

#include <urg/Failure.h>
#include "BasicResult.h"

namespace qrk {

template <typename T>
using Result = BasicResult<T, Failure>;

// A failure on its way out of a step: `return failed(Failure::NoReply);`.
using Failed = BasicFailed<Failure>;

}  // namespace qrk

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The answer of every fallible step of the simulator: the value it made, or
// why it made none (BasicResult, the library's shape, with the simulator's
// causes). The detail is the whole one-line text the user is shown after
// "urg-sim: "; the cause decides the exit status.

#include "BasicResult.h"

namespace qrk::sim {

enum class SimFailure {
    None,
    BadOption,    // a command-line option, or a value it was given
    BadFile,      // a file an option names cannot be read, written or made there
    NoTransport,  // no pseudo-terminal could be opened, or no port listened on
    NotStarted,   // the --exec command could not be started
};

template <typename T>
using SimResult = BasicResult<T, SimFailure>;

// A failure on its way out of a step: `return failed(SimFailure::BadFile, text);`.
using SimFailed = BasicFailed<SimFailure>;

}  // namespace qrk::sim

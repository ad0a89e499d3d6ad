// SPDX-License-Identifier: Apache-2.0
#pragma once

// Every way writing or reading an MCAP file can fail, and None for success;
// the answer of every fallible step here is an McapResult.

#include "BasicResult.h"

namespace qrk {

enum class McapFailure {
    None,
    // Opening.
    AlreadyExists,  // detail: the path; the options did not allow replacing it
    CannotOpen,     // detail: "path: the system's error text"
    // Writing. After one of these the writer takes nothing more and answers
    // every later call with the same failure; what was synced stays intact.
    DiskFull,     // detail: "path: the system's error text" (no space, or the quota is used up)
    WriteFailed,  // detail: "path: the system's error text"
    SyncFailed,   // detail: as above; what reached the disk since the last sync is unknown
    // The caller's mistakes: nothing is written for the call.
    BadArgument,  // detail: what is wrong (an unknown id, a text too long for its field, ...)
    Closed,       // a call after close()
    // Reading a file.
    ReadFailed,  // detail: "path: the system's error text"
    NotMcap,     // detail: the path; the file does not start with the MCAP magic
    Corrupt,     // detail: which record, at which offset, and what is wrong with it
    TooLarge,    // detail: which record, at which offset, its size and the reader's limit
};

template <typename T>
using McapResult = BasicResult<T, McapFailure>;

}  // namespace qrk

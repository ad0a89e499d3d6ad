// SPDX-License-Identifier: Apache-2.0
#pragma once

// An append-only store of index records for a file's summary, which grows
// with the file's length: up to a bound it stays in memory, past it every
// byte goes to an unlinked temporary file in the folder given (on the same
// storage as the recording, and gone with the process). Memory therefore
// stays below the bound however long the recording runs. Not thread-safe.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "McapFailure.h"

namespace qrk {

class IndexSpill {
  public:
    // Takes what a consumer does with the bytes, in order, a block at a time.
    using Sink = std::function<McapResult<Done>(const std::uint8_t* data, std::size_t size)>;

    // `folder` holds the temporary file if one is needed; `memoryBytes` is
    // the bound (0: every byte goes to the file). No folder: every byte stays
    // in memory, whatever the bound.
    IndexSpill(std::string folder, std::size_t memoryBytes);
    ~IndexSpill();
    IndexSpill(const IndexSpill&) = delete;
    IndexSpill& operator=(const IndexSpill&) = delete;

    McapResult<Done> append(const std::vector<std::uint8_t>& bytes);
    // Bytes appended so far.
    std::uint64_t size() const { return spilled_ + pending_.size(); }
    // Hands every byte appended to `sink`, oldest first; stops at the first
    // failure, the sink's or its own. The store keeps its bytes.
    McapResult<Done> replay(const Sink& sink) const;

  private:
    McapResult<Done> spillPending();
    McapResult<Done> openFile();

    std::string folder_;
    std::size_t memoryBytes_;
    std::vector<std::uint8_t> pending_;
    int fd_ = -1;
    std::uint64_t spilled_ = 0;
};

}  // namespace qrk

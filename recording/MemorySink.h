// SPDX-License-Identifier: Apache-2.0
#pragma once

// A ByteSink in memory, for tests of what a writer writes and of how it
// fails: the bytes as taken, flushed and synced, and a storage that fills up
// after a given number of bytes (DiskFull, as a full disk answers) or fails
// every sync. Not thread-safe.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ByteSink.h"

namespace qrk {

class MemorySink : public ByteSink {
  public:
    explicit MemorySink(std::string name = "memory") : name_(std::move(name)) {}

    // The storage takes `bytes` in all; a flush past them keeps what fits
    // (cut back to the last whole piece, as a file is) and fails.
    void fillsAfter(std::uint64_t bytes) { capacity_ = bytes; }
    void failsSync() { syncFails_ = true; }

    McapResult<Done> append(const std::uint8_t* data, std::size_t size) override;
    using ByteSink::append;
    McapResult<Done> flush() override;
    McapResult<Done> sync() override;
    McapResult<Done> close() override;

    std::uint64_t appendedBytes() const override { return appended_; }
    std::uint64_t flushedBytes() const override { return stored_.size(); }
    std::uint64_t syncedBytes() const override { return synced_; }
    const std::string& path() const override { return name_; }
    std::string scratchFolder() const override { return {}; }

    // What the storage holds: every byte handed on.
    const std::vector<std::uint8_t>& stored() const { return stored_; }
    long syncs() const { return syncs_; }
    bool closed() const { return closed_; }

  private:
    McapResult<Done> refusal() const;

    std::string name_;
    std::vector<std::uint8_t> stored_;
    std::vector<std::vector<std::uint8_t>> pending_;  // pieces taken, not yet handed on
    std::uint64_t appended_ = 0;
    std::uint64_t synced_ = 0;
    std::optional<std::uint64_t> capacity_;
    bool syncFails_ = false;
    long syncs_ = 0;
    bool closed_ = false;
    std::optional<BasicFailed<McapFailure>> failure_;
};

}  // namespace qrk

// SPDX-License-Identifier: Apache-2.0
#include "MemorySink.h"

namespace qrk {

// Bytes wait as whole pieces in pending_ until flush() moves them to stored_; sync() flushes first
// and then raises synced_ to match, and close() is a sync() that also shuts the sink. Each of them
// passes through refusal(), so after a failure or a successful close nothing more is taken.
McapResult<Done> MemorySink::refusal() const {
    if (failure_) {
        return *failure_;
    }
    if (closed_) {
        return failed(McapFailure::Closed);
    }
    return Done{};
}

McapResult<Done> MemorySink::append(const std::uint8_t* data, std::size_t size) {
    auto refused = refusal();
    if (!refused.ok()) {
        return refused;
    }
    pending_.emplace_back(data, data + size);
    appended_ += size;
    return Done{};
}

McapResult<Done> MemorySink::flush() {
    auto refused = refusal();
    if (!refused.ok()) {
        return refused;
    }
    for (const std::vector<std::uint8_t>& piece : pending_) {
        // With a capacity of 10, pieces of 6 and 5 bytes leave 6 stored, since 6 + 5 > 10; an
        // exact fit passes.
        if (capacity_ && stored_.size() + piece.size() > *capacity_) {
            pending_.clear();
            failure_ = BasicFailed<McapFailure>{McapFailure::DiskFull,
                                                name_ + ": No space left on device"};
            return *failure_;
        }
        stored_.insert(stored_.end(), piece.begin(), piece.end());
    }
    pending_.clear();
    return Done{};
}

McapResult<Done> MemorySink::sync() {
    auto flushed = flush();
    if (!flushed.ok()) {
        return flushed;
    }
    if (syncFails_) {
        // The flush has already happened, so stored_ keeps the new bytes while synced_ stays
        // behind.
        failure_ =
            BasicFailed<McapFailure>{McapFailure::SyncFailed, name_ + ": Input/output error"};
        return *failure_;
    }
    ++syncs_;
    synced_ = stored_.size();
    return Done{};
}

McapResult<Done> MemorySink::close() {
    auto synced = sync();
    if (synced.ok()) {
        closed_ = true;
    }
    return synced;
}

}  // namespace qrk

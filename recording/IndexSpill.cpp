// SPDX-License-Identifier: Apache-2.0
#include "IndexSpill.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qrk {

namespace {

constexpr std::size_t REPLAY_BLOCK_BYTES = 64 * 1024;
constexpr mode_t PRIVATE_FILE_MODE = 0600;

std::string systemText(const std::string& folder, int error) {
    return folder + ": temporary index file: " + std::strerror(error);
}

}  // namespace

IndexSpill::IndexSpill(std::string folder, std::size_t memoryBytes)
    : folder_(std::move(folder)), memoryBytes_(memoryBytes) {}

IndexSpill::~IndexSpill() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Once the bound is passed, everything pending goes out, not just the excess: with a bound of 100
// and 90 bytes held, adding 20 spills all 110. Until then no file is opened.
McapResult<Done> IndexSpill::append(const std::vector<std::uint8_t>& bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (pending_.size() > memoryBytes_ && !folder_.empty()) {
        return spillPending();
    }
    return Done{};
}

McapResult<Done> IndexSpill::openFile() {
    fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (fd_ >= 0) {
        return Done{};
    }
    // Not every file system has unnamed files: a named one, unlinked at once.
    std::string pattern = folder_ + "/.index-XXXXXX";
    // Fills in the X's of `pattern` in place, so the unlink below gets the real name. The open
    // descriptor keeps the file's data reachable after that.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        return failed(McapFailure::CannotOpen, systemText(folder_, errno));
    }
    ::unlink(pattern.c_str());
    return Done{};
}

McapResult<Done> IndexSpill::spillPending() {
    // Opened at the first spill and used for all later ones.
    if (fd_ < 0) {
        auto opened = openFile();
        if (!opened.ok()) {
            return opened;
        }
    }
    const std::uint8_t* data = pending_.data();
    std::size_t left = pending_.size();
    while (left > 0) {
        // Written at an explicit offset: `spilled_` is both the file's length so far and the place
        // for the next byte, and moves on with each partial write.
        ssize_t written = ::pwrite(fd_, data, left, static_cast<off_t>(spilled_));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return failed(errno == ENOSPC || errno == EDQUOT ? McapFailure::DiskFull
                                                             : McapFailure::WriteFailed,
                          systemText(folder_, errno));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
        spilled_ += static_cast<std::uint64_t>(written);
    }
    pending_.clear();
    return Done{};
}

// The file holds the older bytes and `pending_` the newer ones, so the file goes first. Blocks
// ignore record boundaries: 150000 spilled bytes reach the sink as 65536, 65536 and 18928 when
// each read is full, then the pending ones follow.
McapResult<Done> IndexSpill::replay(const Sink& sink) const {
    // Nothing spilled means no file to read, so no block is allocated.
    std::vector<std::uint8_t> block(spilled_ > 0 ? REPLAY_BLOCK_BYTES : 0);
    std::uint64_t offset = 0;
    while (offset < spilled_) {
        std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), spilled_ - offset));
        ssize_t got = ::pread(fd_, block.data(), wanted, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The loop asks only for bytes counted as spilled, so an end of file here is a failure
        // too. It does not set errno, hence EIO.
        if (got <= 0) {
            return failed(McapFailure::ReadFailed, systemText(folder_, got < 0 ? errno : EIO));
        }
        auto taken = sink(block.data(), static_cast<std::size_t>(got));
        if (!taken.ok()) {
            return taken;
        }
        offset += static_cast<std::uint64_t>(got);
    }
    // Spares the sink a call with no bytes.
    if (pending_.empty()) {
        return Done{};
    }
    return sink(pending_.data(), pending_.size());
}

}  // namespace qrk

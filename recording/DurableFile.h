// SPDX-License-Identifier: Apache-2.0
#pragma once

// A file written front to back in whole pieces (records), buffered in memory,
// handed to the operating system on flush() and made durable on sync()
// (fdatasync). The file on disk therefore always ends on a piece's boundary,
// except while a write is under way: a write that fails is cut back to the
// last whole piece the system took, never below what was synced. After a
// failure every call answers with that same failure.
//
// Blocks in write(2) and fdatasync(2) for as long as the storage takes: a
// regular file offers no way to wait with a deadline. Not thread-safe.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ByteSink.h"
#include "McapFailure.h"

namespace qrk {

class DurableFile : public ByteSink {
  public:
    // Creates the file (mode 0666 less the umask), unnamed until its first
    // flush, so that a process killed before leaves no empty file; where the
    // file system has no unnamed files, named at once. Fails with
    // AlreadyExists when it is there and `replaceExisting` is false (also
    // when one appears there before the first flush), with CannotOpen for a
    // path that is there but no regular file (never opened, so a FIFO cannot
    // block) or a folder that does not take it.
    static McapResult<std::unique_ptr<DurableFile>> create(const std::string& path,
                                                           bool replaceExisting);
    // Closes the descriptor without flushing: call close() to keep the rest.
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Takes one whole piece. Writes to the system only whole pieces: the
    // buffer goes out before it would pass its size, and a piece larger than
    // that goes out on its own.
    McapResult<Done> append(const std::uint8_t* data, std::size_t size) override;
    using ByteSink::append;
    // Hands every byte taken so far to the system; the first time, gives the
    // file its name.
    McapResult<Done> flush() override;
    // flush(), then waits until the system has the bytes on the storage (and,
    // the first time, the file's name in its folder).
    McapResult<Done> sync() override;
    // sync(), then closes the descriptor; later calls fail with Closed.
    McapResult<Done> close() override;

    // Bytes taken, handed to the system, and known to be on the storage.
    std::uint64_t appendedBytes() const override { return appended_; }
    std::uint64_t flushedBytes() const override { return flushed_; }
    std::uint64_t syncedBytes() const override { return synced_; }

    const std::string& path() const override { return path_; }
    // The file's folder.
    std::string scratchFolder() const override;

  private:
    DurableFile(int fd, std::string path, bool replaceExisting, bool named);
    // Links the unnamed file to its path.
    McapResult<Done> giveName();
    McapResult<Done> writeOut(const std::uint8_t* data, std::size_t size);
    McapResult<Done> fail(McapFailure cause, int error);
    std::optional<McapResult<Done>> refusal() const;

    int fd_;
    std::string path_;
    bool replaceExisting_;
    bool named_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t appended_ = 0;
    std::uint64_t flushed_ = 0;
    std::uint64_t synced_ = 0;
    bool folderSynced_ = false;
    std::optional<BasicFailed<McapFailure>> failure_;
};

}  // namespace qrk

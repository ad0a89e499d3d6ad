// SPDX-License-Identifier: Apache-2.0
#include "DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qrk {

namespace {

// Large enough that a scan or two go out in one write(2), small beside a chunk.
constexpr std::size_t WRITE_BUFFER_BYTES = 64 * 1024;
// Regular files for data: the umask decides who else may read them.
constexpr mode_t FILE_MODE = 0666;

// Where an unnamed file is found to give it a name (linkat(2)).
constexpr char OWN_DESCRIPTORS[] = "/proc/self/fd/";

std::string systemText(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

std::string folderOf(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? "." : folder;
}

}  // namespace

McapResult<std::unique_ptr<DurableFile>> DurableFile::create(const std::string& path,
                                                             bool replaceExisting) {
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0) {
        // Only a regular file is replaced: a device, a FIFO or a folder is
        // refused, never opened (a FIFO would block until a reader came).
        if (!S_ISREG(there.st_mode)) {
            return failed(McapFailure::CannotOpen, path + ": not a regular file");
        }
        if (!replaceExisting) {
            return failed(McapFailure::AlreadyExists, path);
        }
    }
    // The file is written unnamed and gets its name once its first bytes are
    // written (at the first flush): a recorder killed before leaves no empty
    // file behind.
    int fd = -1;
    if (::access(OWN_DESCRIPTORS, X_OK) == 0) {
        fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, FILE_MODE);
    }
    if (fd >= 0) {
        return std::unique_ptr<DurableFile>(new DurableFile(fd, path, replaceExisting, false));
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
        return failed(McapFailure::CannotOpen, systemText(path, errno));
    }
    // A file system without unnamed files: named from the start.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replaceExisting ? O_TRUNC : O_EXCL);
    fd = ::open(path.c_str(), flags, FILE_MODE);
    if (fd < 0) {
        if (errno == EEXIST) {
            return failed(McapFailure::AlreadyExists, path);
        }
        return failed(McapFailure::CannotOpen, systemText(path, errno));
    }
    return std::unique_ptr<DurableFile>(new DurableFile(fd, path, replaceExisting, true));
}

DurableFile::DurableFile(int fd, std::string path, bool replaceExisting, bool named)
    : fd_(fd), path_(std::move(path)), replaceExisting_(replaceExisting), named_(named) {
    buffer_.reserve(WRITE_BUFFER_BYTES);
}

McapResult<Done> DurableFile::giveName() {
    const std::string self = OWN_DESCRIPTORS + std::to_string(fd_);
    int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW);
    struct stat there {};
    if (linked != 0 && errno == EEXIST && replaceExisting_ && ::lstat(path_.c_str(), &there) == 0 &&
        S_ISREG(there.st_mode) && ::unlink(path_.c_str()) == 0) {
        linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (linked != 0) {
        const int error = errno;
        failure_ = error == EEXIST ? BasicFailed<McapFailure>{McapFailure::AlreadyExists, path_}
                                   : BasicFailed<McapFailure>{McapFailure::CannotOpen,
                                                              systemText(path_, error)};
        return *failure_;
    }
    named_ = true;
    return Done{};
}

DurableFile::~DurableFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::optional<McapResult<Done>> DurableFile::refusal() const {
    if (failure_) {
        return McapResult<Done>(*failure_);
    }
    if (fd_ < 0) {
        return McapResult<Done>(failed(McapFailure::Closed));
    }
    return std::nullopt;
}

McapResult<Done> DurableFile::append(const std::uint8_t* data, std::size_t size) {
    if (auto refused = refusal()) {
        return *refused;
    }
    if (buffer_.size() + size > WRITE_BUFFER_BYTES) {
        auto flushed = flush();
        if (!flushed.ok()) {
            return flushed;
        }
    }
    appended_ += size;
    if (size > WRITE_BUFFER_BYTES) {
        auto written = writeOut(data, size);
        if (written.ok()) {
            flushed_ = appended_;
        }
        return written;
    }
    buffer_.insert(buffer_.end(), data, data + size);
    return Done{};
}

McapResult<Done> DurableFile::flush() {
    if (auto refused = refusal()) {
        return *refused;
    }
    auto written = writeOut(buffer_.data(), buffer_.size());
    if (written.ok()) {
        buffer_.clear();
        flushed_ = appended_;
    }
    if (written.ok() && !named_) {
        return giveName();
    }
    return written;
}

McapResult<Done> DurableFile::writeOut(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd_, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return fail(errno == ENOSPC || errno == EDQUOT ? McapFailure::DiskFull
                                                           : McapFailure::WriteFailed,
                        errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return Done{};
}

McapResult<Done> DurableFile::sync() {
    auto flushed = flush();
    if (!flushed.ok()) {
        return flushed;
    }
    if (::fdatasync(fd_) != 0) {
        return fail(McapFailure::SyncFailed, errno);
    }
    // A new file's name is on the disk only once its folder is synced too.
    if (!folderSynced_) {
        int folderFd = ::open(scratchFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool synced = folderFd >= 0 && ::fsync(folderFd) == 0;
        int error = errno;
        if (folderFd >= 0) {
            ::close(folderFd);
        }
        if (!synced) {
            return fail(McapFailure::SyncFailed, error);
        }
        folderSynced_ = true;
    }
    synced_ = flushed_;
    return Done{};
}

std::string DurableFile::scratchFolder() const {
    return folderOf(path_);
}

McapResult<Done> DurableFile::close() {
    auto synced = sync();
    if (!synced.ok()) {
        return synced;
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        return fail(McapFailure::WriteFailed, errno);
    }
    return Done{};
}

McapResult<Done> DurableFile::fail(McapFailure cause, int error) {
    failure_ = BasicFailed<McapFailure>{cause, systemText(path_, error)};
    // A piece the system took only in part would end the file in the middle
    // of a record; cutting it back keeps the file readable to its end. On a
    // device or after a failed sync there is nothing sure to cut to.
    if (fd_ >= 0 && cause != McapFailure::SyncFailed) {
        (void)::ftruncate(fd_, static_cast<off_t>(flushed_));
    }
    return *failure_;
}

}  // namespace qrk

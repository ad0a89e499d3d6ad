// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where a writer's bytes go, in whole pieces (records): a durable file
// (DurableFile) or memory (MemorySink, for tests). Bytes are taken by
// append(), handed on by flush() and made durable by sync(); what each has
// reached is counted, so a caller can tell what survives a killed process
// (flushed) and a power cut (synced). After a failure every call answers with
// that same failure. Not thread-safe.

#include <cstdint>
#include <string>
#include <vector>

#include "McapFailure.h"

namespace qrk {

class ByteSink {
  public:
    virtual ~ByteSink() = default;

    // Takes one whole piece.
    virtual McapResult<Done> append(const std::uint8_t* data, std::size_t size) = 0;
    McapResult<Done> append(const std::vector<std::uint8_t>& bytes) {
        return append(bytes.data(), bytes.size());
    }
    // Hands every byte taken so far on (to the system, for a file).
    virtual McapResult<Done> flush() = 0;
    // flush(), then waits until the bytes are durable.
    virtual McapResult<Done> sync() = 0;
    // sync(), then lets go; later calls fail with Closed.
    virtual McapResult<Done> close() = 0;

    // Bytes taken, handed on, and known to be durable.
    virtual std::uint64_t appendedBytes() const = 0;
    virtual std::uint64_t flushedBytes() const = 0;
    virtual std::uint64_t syncedBytes() const = 0;

    // The path, or what stands for it in messages.
    virtual const std::string& path() const = 0;
    // The folder where a writer may keep temporary files on the same storage;
    // empty: none, keep everything in memory.
    virtual std::string scratchFolder() const = 0;
};

}  // namespace qrk

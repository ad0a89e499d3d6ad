// SPDX-License-Identifier: Apache-2.0
#pragma once

// Reading a recording's bytes whole: the file check and the reader alike.

#include <cstddef>
#include <cstdint>
#include <string>

#include "McapFailure.h"

namespace qrk {

// Reads up to `size` bytes at `offset` of `fd` into `into`, again after a
// signal; fewer only at the end of the file. ReadFailed names `path`.
McapResult<std::size_t> readFullyAt(int fd, const std::string& path, std::uint64_t offset,
                                    std::uint8_t* into, std::size_t size);

}  // namespace qrk

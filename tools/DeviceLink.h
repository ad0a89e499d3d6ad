// SPDX-License-Identifier: Apache-2.0
#pragma once

// The --link symlink: a fixed path that leads to the pseudo-terminal's slave,
// there for as long as the simulator runs.

#include <string>

#include "SimResult.h"

namespace qrk::sim {

class DeviceLink {
  public:
    // Makes `path` a symlink to `target`. An existing symlink there is
    // replaced; any other existing file is left alone and is an error. Fails
    // with BadFile.
    static SimResult<DeviceLink> create(const std::string& path, const std::string& target);

    DeviceLink(DeviceLink&& other) noexcept;
    DeviceLink& operator=(DeviceLink&&) = delete;
    DeviceLink(const DeviceLink&) = delete;
    // Removes the link, unless something else has taken its place meanwhile.
    ~DeviceLink();

  private:
    DeviceLink(std::string path, std::string target);

    std::string path_;  // empty once moved from
    std::string target_;
};

}  // namespace qrk::sim

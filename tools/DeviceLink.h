#pragma once

// The --link symlink: a fixed path that leads to the pseudo-terminal's slave,
// there for as long as the simulator runs.

#include <optional>
#include <string>

namespace qrk::sim {

class DeviceLink {
  public:
    // Makes `path` a symlink to `target`. An existing symlink there is
    // replaced; any other existing file is left alone and is an error. Nothing
    // on failure, with `error` set.
    static std::optional<DeviceLink> create(const std::string& path, const std::string& target,
                                            std::string& error);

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

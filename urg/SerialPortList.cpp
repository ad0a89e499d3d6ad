#include "SerialPortList.h"

#include <glob.h>

namespace qrk {

const std::vector<std::string> SERIAL_PORT_PATTERNS = {
    "/dev/ttyACM*",
    "/dev/ttyUSB*",
    "/dev/serial/by-id/*",
};

std::vector<std::string> listSerialPorts(const std::vector<std::string>& patterns) {
    std::vector<std::string> ports;
    for (const std::string& pattern : patterns) {
        glob_t found{};
        if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
            for (std::size_t i = 0; i < found.gl_pathc; ++i) {
                ports.emplace_back(found.gl_pathv[i]);
            }
        }
        globfree(&found);
    }
    return ports;
}

}  // namespace qrk

// SPDX-License-Identifier: Apache-2.0
#include "SerialPortList.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "TtyKind.h"

namespace qrk {

namespace {

namespace fs = std::filesystem;

// Gathers the names of serial ports under a root folder, from glob patterns for USB ports and from
// sysfs for UARTs. Each source yields its own list, sorted by stem and then by trailing number,
// and the lists are joined without being mixed. A source that cannot be read or matches nothing
// adds no names, so the caller sees a shorter list and no error.
constexpr char USB_MODEM_PORTS[] = "/dev/ttyACM*";
constexpr char USB_SERIAL_PORTS[] = "/dev/ttyUSB*";
constexpr char STABLE_USB_NAMES[] = "/dev/serial/by-id/*";

// Orders names as people count: ttyS2 before ttyS10.
bool comesBefore(const std::string& a, const std::string& b) {
    const auto digitsAt = [](const std::string& text) {
        // Walks back from the end to where the trailing digits begin; a name without any gives its
        // full length, so its number part is empty.
        std::size_t start = text.size();
        while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])) != 0) {
            --start;
        }
        return start;
    };
    const std::size_t aDigits = digitsAt(a);
    const std::size_t bDigits = digitsAt(b);
    const int stems = a.compare(0, aDigits, b, 0, bDigits);
    if (stems != 0) {
        return stems < 0;
    }
    // Equal stems: the shorter number is the smaller one (no leading zeros in device names).
    if (a.size() - aDigits != b.size() - bDigits) {
        // For ttyS2 and ttyS10 the stems are equal and the digit counts are 1 and 2, so ttyS2
        // comes first without converting numbers that might overflow.
        return a.size() - aDigits < b.size() - bDigits;
    }
    return a.compare(aDigits, std::string::npos, b, bDigits, std::string::npos) < 0;
}

void sortNaturally(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), comesBefore);
}

// What matches `pattern` under `root`, as the system names it.
std::vector<std::string> matching(const std::string& root, const char* pattern) {
    std::vector<std::string> found;
    glob_t matches{};
    if (glob((root + pattern).c_str(), 0, nullptr, &matches) == 0) {
        for (std::size_t i = 0; i < matches.gl_pathc; ++i) {
            // Skips the root by pointer: with the root "/tmp/t", "/tmp/t/dev/ttyUSB0" becomes
            // "/dev/ttyUSB0".
            found.emplace_back(matches.gl_pathv[i] + root.size());
        }
    }
    globfree(&matches);
    sortNaturally(found);
    return found;
}

std::vector<std::string> uartsInService(const std::string& root) {
    std::vector<std::string> found;
    std::error_code error;
    // The error_code forms keep a missing folder from throwing; the loop then ends with what it
    // has found.
    for (fs::directory_iterator entry(root + "/sys/class/tty", error);
         !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        std::error_code missing;
        if (isUartInService(name, root) && fs::exists(root + "/dev/" + name, missing)) {
            found.push_back("/dev/" + name);
        }
    }
    sortNaturally(found);
    return found;
}

}  // namespace

std::vector<std::string> listSerialPorts(const std::string& root) {
    std::vector<std::string> ports;
    // Nothing removes duplicates, so a USB port can appear under its device name and again under
    // its stable name.
    for (std::vector<std::string> group :
         {matching(root, USB_MODEM_PORTS), matching(root, USB_SERIAL_PORTS), uartsInService(root),
          matching(root, STABLE_USB_NAMES)}) {
        ports.insert(ports.end(), group.begin(), group.end());
    }
    return ports;
}

}  // namespace qrk

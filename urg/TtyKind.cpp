// SPDX-License-Identifier: Apache-2.0
#include "TtyKind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace qrk {

namespace {

namespace fs = std::filesystem;

// Fixed device numbers (the kernel's devices.txt), for a system whose sysfs
// does not list the device.
constexpr unsigned USB_MODEM_MAJOR = 166;   // ttyACM*
constexpr unsigned USB_SERIAL_MAJOR = 188;  // ttyUSB*
constexpr unsigned UART_MAJOR = 4;          // ttyS* from minor 64; below are consoles
constexpr unsigned FIRST_UART_MINOR = 64;
constexpr char USB_MODEM_DRIVER[] = "cdc_acm";
constexpr char USB_SERIAL_BUS[] = "usb-serial";
constexpr int UNKNOWN_UART_TYPE = 0;  // serial core's PORT_UNKNOWN
// "123\n" at most: serial core's port types are small numbers.
constexpr std::size_t TYPE_TEXT_BYTES = 16;

// The last part of where the symlink `link` points; empty when it is none.
std::string linkTarget(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

// The UART type serial core reports in `ttyFolder`/type; nothing when the
// device is not a serial-core port. Plain system calls: a listing reads this
// for every terminal the system has.
std::optional<int> uartType(const fs::path& ttyFolder) {
    const int fd = ::open((ttyFolder / "type").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    char text[TYPE_TEXT_BYTES] = {};
    const ssize_t count = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    char* end = nullptr;
    const long type = count > 0 ? std::strtol(text, &end, 10) : 0;
    if (count <= 0 || end == text) {
        return std::nullopt;
    }
    return static_cast<int>(type);
}

TtyKind kindByNumber(unsigned major, unsigned minor) {
    if (major == USB_MODEM_MAJOR) {
        return TtyKind::UsbModem;
    }
    if (major == USB_SERIAL_MAJOR) {
        return TtyKind::UsbSerialAdapter;
    }
    if (major == UART_MAJOR && minor >= FIRST_UART_MINOR) {
        return TtyKind::Uart;
    }
    return TtyKind::Unknown;
}

}  // namespace

TtyKind ttyKindOf(unsigned major, unsigned minor, const std::string& root) {
    const fs::path entry =
        fs::path(root + "/sys/dev/char") / (std::to_string(major) + ":" + std::to_string(minor));
    std::error_code error;
    if (!fs::exists(entry, error)) {
        return kindByNumber(major, minor);
    }
    if (linkTarget(entry / "device" / "driver") == USB_MODEM_DRIVER) {
        return TtyKind::UsbModem;
    }
    if (linkTarget(entry / "device" / "subsystem") == USB_SERIAL_BUS) {
        return TtyKind::UsbSerialAdapter;
    }
    const std::optional<int> type = uartType(entry);
    return type && *type != UNKNOWN_UART_TYPE ? TtyKind::Uart : TtyKind::Unknown;
}

std::optional<bool> carriesItsRate(TtyKind kind) {
    switch (kind) {
        case TtyKind::UsbModem:
            return false;
        case TtyKind::UsbSerialAdapter:
        case TtyKind::Uart:
            return true;
        case TtyKind::Unknown:
            break;
    }
    return std::nullopt;
}

bool isUartInService(const std::string& name, const std::string& root) {
    const std::optional<int> type = uartType(fs::path(root + "/sys/class/tty") / name);
    return type && *type != UNKNOWN_UART_TYPE;
}

}  // namespace qrk

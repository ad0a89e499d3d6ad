#include "TtyKind.h"

#include <filesystem>
#include <fstream>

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

// The last part of where the symlink `link` points; empty when it is none.
std::string linkTarget(const fs::path& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? std::string() : target.filename().string();
}

// The UART type serial core reports in `ttyFolder`/type; nothing when the
// device is not a serial-core port.
std::optional<int> uartType(const fs::path& ttyFolder) {
    std::ifstream file(ttyFolder / "type");
    int type = 0;
    if (!(file >> type)) {
        return std::nullopt;
    }
    return type;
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

std::optional<bool> hasLineRate(TtyKind kind) {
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

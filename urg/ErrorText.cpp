#include "ErrorText.h"

namespace qrk {

namespace {

std::string otherPorts(const PortLister& listPorts) {
    const std::vector<std::string> portsPresent = listPorts();
    std::string text = "serial ports here: ";
    if (portsPresent.empty()) {
        text += "none found";
    }
    for (std::size_t i = 0; i < portsPresent.size(); ++i) {
        text += (i == 0 ? "" : ", ") + portsPresent[i];
    }
    return text + "; set URG_DEVICE to use another port";
}

}  // namespace

std::string failureText(Failure failure, const std::string& device, const std::string& detail,
                        const PortLister& listPorts) {
    const std::string name = (device.empty() ? std::string("(no device)") : device) + ": ";
    switch (failure) {
        case Failure::None:
            return {};
        case Failure::NoSuchDevice:
            return name + "no such device (" + otherPorts(listPorts) + ")";
        case Failure::PermissionDenied:
            return name +
                   "permission denied (add your user to the dialout group: "
                   "sudo usermod -aG dialout $USER, then log in again)";
        case Failure::InUse:
            return name +
                   "in use by another program (close that one first, or set URG_DEVICE to use "
                   "another port)";
        case Failure::NotSerial:
            return name + "not a serial device (" + otherPorts(listPorts) + ")";
        case Failure::UnsupportedBitRate:
            return name + "unsupported bit rate " + detail + " bit/s";
        case Failure::OpenFailed:
            return name + "cannot open: " + detail;
        case Failure::NoReply:
            return name + "no reply from the sensor (is it powered, and is this its port? " +
                   otherPorts(listPorts) + ")";
        case Failure::NotScip2:
            return name + "the reply is not SCIP 2.0 (" + (detail.empty() ? "" : detail + "; ") +
                   "firmware too old, or not this kind of sensor)";
        case Failure::BadParameters:
            return name + "sensor parameters unusable: " + detail;
        case Failure::StreamRefused:
            return name + "the sensor refused to start scanning (status " + detail + ")";
        case Failure::LinkLost:
            return name + "link lost (sensor unplugged or port closed" +
                   (detail.empty() ? "" : ": " + detail) + ")";
        case Failure::NoScan:
            return name + "no scan within " + detail;
        case Failure::NotConnected:
            return name + "not connected (connect() has not succeeded)";
    }
    return name + "unknown failure";
}

}  // namespace qrk

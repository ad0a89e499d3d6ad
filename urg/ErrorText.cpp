// SPDX-License-Identifier: Apache-2.0
#include "ErrorText.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include "DeviceAddress.h"
#include "ScipCodec.h"
#include "SensorProbe.h"
#include "SerialPortList.h"

namespace qrk {

namespace {

// Builds the message for a failure from the device string, a detail text and what the machine
// shows at that moment. failureText parses the device string again to choose the wording: for a
// TCP address it asks networkText first, and an empty answer sends it on to the general switch.
// The detail has no fixed meaning; a case that uses it puts it into its own sentence, so whoever
// reports a failure must supply the form that case expects. Ports and files are looked up through
// the two callbacks, and only in cases that mention them.
constexpr char FACTORY_ADDRESS[] = "these sensors ship at 192.168.0.10, port 10940";
constexpr char ONE_CLIENT[] = "it serves one client at a time";
constexpr char EXAMPLE_SUBNET[] = "192.168.0.x";
constexpr char JOIN_DIALOUT[] =
    "add your user to the dialout group: sudo usermod -aG dialout $USER, then log in again";

// Runs the lister on each call, so the text shows the ports of this moment: "serial ports here:
// /dev/ttyACM0, /dev/ttyUSB0", or "none found". The URG_DEVICE hint follows even an empty list,
// but only where the user picks the device through that variable.
std::string otherPorts(const PortLister& listPorts, AnotherDevice another) {
    const std::vector<std::string> portsPresent = listPorts();
    std::string text = "serial ports here: ";
    if (portsPresent.empty()) {
        text += "none found";
    }
    for (std::size_t i = 0; i < portsPresent.size(); ++i) {
        text += (i == 0 ? "" : ", ") + portsPresent[i];
    }
    return another == AnotherDevice::ThroughUrgDevice
               ? text + "; set URG_DEVICE to use another port"
               : text;
}

// The sensor's /24 subnet where its address is IPv4 numbers ("10.1.2.x"),
// else the factory one.
std::string subnetOf(const std::string& device) {
    Result<DeviceAddress> address = parseDeviceAddress(device);
    in_addr ipv4{};
    // The test for ok() comes first because a failed result has no host to read. Host names and
    // IPv6 addresses fail inet_pton for AF_INET and get the example subnet.
    if (!address.ok() || inet_pton(AF_INET, address->host.c_str(), &ipv4) != 1) {
        return EXAMPLE_SUBNET;
    }
    const std::string& host = address->host;
    return host.substr(0, host.rfind('.') + 1) + "x";
}

// The rates SS names that finding the sensor never tries: "250000, 500000 or 750000".
std::string ratesNeverTried() {
    // Worked out from the two rate tables, so the message follows when a rate is added to either.
    std::vector<long> rates;
    for (long rate : scip::BIT_RATES_BPS) {
        if (std::find(std::begin(FALLBACK_RATES_BPS), std::end(FALLBACK_RATES_BPS), rate) ==
            std::end(FALLBACK_RATES_BPS)) {
            rates.push_back(rate);
        }
    }
    return scip::listText(rates);
}

std::string withDetail(const std::string& detail) {
    return detail.empty() ? "" : ": " + detail;
}

// What to check when nothing answered. `ratesTried` (the detail) is empty
// once the sensor has answered at a rate; else it may be set to another.
std::string noReplyQuestions(const std::string& ratesTried) {
    if (ratesTried.empty()) {
        return "is it powered, and is this its port?";
    }
    return "is it powered, is this its port, or is it set to a rate not tried: " +
           ratesNeverTried() + " bit/s?";
}

// `detail`: the address as it must be written.
std::string interfaceMissingText(const std::string& detail) {
    return "a link-local address needs its interface, the one the sensor is cabled to: write " +
           detail + " (ip -6 addr lists the interfaces)";
}

// The texts that differ over a network; empty for the others.
std::string networkText(Failure failure, const std::string& device, const std::string& detail,
                        const FileProbe& fileHere) {
    const std::string subnet =
        "this computer needs an address in the sensor's subnet, e.g. " + subnetOf(device);
    switch (failure) {
        case Failure::InterfaceMissing:
            return interfaceMissingText(detail);
        case Failure::NameNotResolved:
            // The whole device string is probed, a port included. For "laser-sim" the text offers
            // "./laser-sim", whose leading dot makes isSerialPortPath take it as a path.
            if (fileHere(device)) {
                return "the name does not resolve; a file of that name is here: for a serial "
                       "port write ./" +
                       device;
            }
            return "the name does not resolve (" + detail +
                   "; check its spelling, or give the sensor's address as numbers, e.g. "
                   "192.168.0.10; a serial port is named by its path, e.g. /dev/ttyACM0)";
        case Failure::ConnectionRefused:
            return std::string("nothing listens there (is it the sensor's address? ") +
                   FACTORY_ADDRESS + ")";
        case Failure::ConnectTimedOut:
            return "no answer within " + detail + " ms (check the cable and the sensor's power; " +
                   subnet + ")";
        case Failure::Unreachable:
            return "unreachable" + withDetail(detail) + " (" + subnet +
                   ", on the interface the sensor is cabled to)";
        case Failure::OpenFailed:
            return "cannot connect" + withDetail(detail);
        // The detail is left out here: it names the bit rates tried, which mean nothing over a
        // network.
        case Failure::NoReply:
            return std::string("connected, but the sensor does not answer (") + ONE_CLIENT +
                   ": another program may have it; or the sensor is not at this address)";
        case Failure::ClosedAtOnce:
            return std::string("the sensor accepted the connection and closed it at once (") +
                   ONE_CLIENT + ": another program has it; close that one first)";
        case Failure::NotScip2:
        case Failure::NoValidReply:
            return "answers, but not in SCIP 2.0 (" + (detail.empty() ? "" : detail + "; ") +
                   "is this the sensor's address and port? " + FACTORY_ADDRESS + ")";
        case Failure::LinkLost:
            return "link lost (the sensor closed the connection" + withDetail(detail) + ")";
        case Failure::NoValidScan:
            return "bytes arrive, but no valid scan within " + detail +
                   " (the sensor sends something else)";
        // The empty text tells failureText to use its general wording, as for BadParameters or
        // NoScan. A new failure that needs network wording must get a case above, or it falls
        // through to there without notice.
        default:
            return {};
    }
}

}  // namespace

bool isInCurrentFolder(const std::string& name) {
    // The word struct is needed because sys/stat.h also declares a function named stat, which
    // hides the type.
    struct stat status {};
    return !name.empty() && lstat(name.c_str(), &status) == 0;
}

std::string failureText(Failure failure, const std::string& device, const std::string& detail,
                        const PortLister& listPorts, const FileProbe& fileHere,
                        AnotherDevice another) {
    const std::string name = (device.empty() ? std::string("(no device)") : device) + ": ";
    Result<DeviceAddress> address = parseDeviceAddress(device);
    // A string that does not parse, such as "fe80::1", has no transport to go by and gets the
    // general texts below.
    if (address.ok() && address->transport == Transport::Tcp) {
        std::string text = networkText(failure, device, detail, fileHere);
        if (!text.empty()) {
            return name + text;
        }
    }
    switch (failure) {
        case Failure::None:
            return {};
        case Failure::BadDeviceName:
            return name + "not a device name (" + detail +
                   "; give a serial port's path, e.g. /dev/ttyACM0, or a sensor's network "
                   "address HOST[:PORT], e.g. 192.168.0.10, 192.168.0.10:10940 or [::1]:10940)";
        case Failure::NoSuchDevice:
            return name + "no such device (" + otherPorts(listPorts, another) + ")";
        // Reached with the address that caused it: parseDeviceAddress fails on "[fe80::1]", so the
        // network branch above is skipped. The detail is then already the finished example,
        // "[fe80::1%eth0]:10940".
        case Failure::InterfaceMissing:
            return name + interfaceMissingText(detail);
        case Failure::PermissionDenied:
            // No detail: the usual cause, or the port could not be looked at.
            return name + "permission denied (" + (detail.empty() ? JOIN_DIALOUT : detail) + ")";
        case Failure::InUse:
            return name + "in use by another program (close that one first" +
                   (another == AnotherDevice::ThroughUrgDevice
                        ? ", or set URG_DEVICE to use another port)"
                        : ")");
        case Failure::NotSerial:
            return name + "not a serial device (" + otherPorts(listPorts, another) + ")";
        case Failure::UnsupportedBitRate:
            return name + "unsupported bit rate " + detail + " bit/s";
        case Failure::OpenFailed:
            return name + "cannot open: " + detail;
        // networkText has a text for each of these five, so the device name is not left with
        // nothing after it; keep the two lists in step.
        case Failure::NameNotResolved:
        case Failure::ConnectionRefused:
        case Failure::Unreachable:
        case Failure::ConnectTimedOut:
        case Failure::ClosedAtOnce:
            // Only a network link fails so, whatever the device string says.
            return name + networkText(failure, device, detail, fileHere);
        // The detail does two jobs: it completes the sentence, and noReplyQuestions takes an empty
        // one to mean that the rate is known to be right, so the question about untried rates is
        // dropped.
        case Failure::NoReply:
            return name + "no reply from the sensor" + (detail.empty() ? "" : " " + detail) + " (" +
                   noReplyQuestions(detail) + " " + otherPorts(listPorts, another) + ")";
        case Failure::StaleStream:
            return name + "the sensor answers " + detail +
                   ", but a scan stream an earlier program left running still fills the line "
                   "(it has been told to stop: connect again)";
        // Unlike silence, garbled bytes show that something is sending, so the text leaves out the
        // power question and the port list and points to noise or the rate.
        case Failure::NoValidReply:
            return name + "bytes arrive, but no valid reply " + detail +
                   " (line noise on the cable, or the sensor is set to a rate not tried: " +
                   ratesNeverTried() + " bit/s)";
        case Failure::NotScip2:
            return name + "the reply is not SCIP 2.0 (" + (detail.empty() ? "" : detail + "; ") +
                   "firmware too old, or not this kind of sensor)";
        case Failure::BadParameters:
            return name + "sensor parameters unusable: " + detail;
        case Failure::StreamRefused:
            return name + "the sensor refused to start scanning (status " + detail + ")";
        case Failure::LinkLost:
            return name + "link lost (sensor unplugged or port closed" + withDetail(detail) + ")";
        case Failure::PortShared:
            return name +
                   "bytes are going missing: another program reads this port too (usually "
                   "ModemManager probing a new port: install the udev rule that keeps it away, "
                   "see README; or close the other program)";
        case Failure::NoScan:
            return name + "no scan within " + detail;
        case Failure::NoValidScan:
            return name + "bytes arrive, but no valid scan within " + detail +
                   ": line noise or a wrong bit rate";
        case Failure::NotConnected:
            // The detail says which call was missing, in the caller's class.
            return name + (detail.empty() ? "not connected" : detail);
        case Failure::NotOffered:
            return name + "this sensor sends no " + detail;
        case Failure::LineTooSlow:
            return name + "the line carries " + detail +
                   ", too few for this sensor's scans even with every tenth sent and the most "
                   "steps grouped (ask for a faster bit rate, or use its USB or Ethernet port)";
        case Failure::StopUnanswered:
            return name +
                   "the sensor answered, but not QT, the command that switches its laser off "
                   "(the laser may still be on: ask again, or power-cycle the sensor)";
    }
    // The switch has no default, so a compiler that checks enum switches can point out a missing
    // case; a value without one ends here. The switch in networkText has a default and gives no
    // such warning.
    return name + "unknown failure";
}

std::string describeFailure(Failure failure, const std::string& device, const std::string& detail,
                            AnotherDevice another) {
    // The lambda puts off listSerialPorts until a text needs the list, so other failures do not
    // pay for it. isInCurrentFolder is passed although it is the default, because the argument
    // after it must be given.
    return failureText(
        failure, device, detail, [] { return listSerialPorts(); }, isInCurrentFolder, another);
}

}  // namespace qrk

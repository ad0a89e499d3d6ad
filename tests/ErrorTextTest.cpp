// SPDX-License-Identifier: Apache-2.0
#include "ErrorText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"

namespace {

using qrk::test::operator<<;

using qrk::Failure;

// What the fake port search returns. The expected texts join the entries with a comma and a space,
// so a change here must also be made in the rows that list ports: NoSuchDevice, NotSerial, NoReply
// and NoReplyAtAnyRate. Neither entry is the default device, so a text cannot pass by naming the
// device where a listed port belongs.
const std::vector<std::string> PORTS = {"/dev/ttyUSB0", "/dev/serial/by-id/usb-x"};

// One call of failureText() and what it must return. Rows are filled by position, so the order of
// the fields matters: the two with defaults stand last, and a row about the usual serial port can
// stop after the text.
struct TextCase {
    const char* name;
    Failure failure;
    // Where this lands depends on the cause: after a colon for OpenFailed, in the brackets ahead
    // of the advice for NotScip2, in place of the usual advice for PermissionDenied. When it is
    // empty, the text must close up without a stray colon or semicolon, which is why NotScip2 and
    // LinkLost have a row with it and a row without.
    const char* detail;
    // The whole result, compared character by character, so it starts with the device name.
    // Failure::None expects an empty string, without even the device.
    const char* text;
    // The form of the name picks the wording. NoReply for this path asks about power and lists the
    // serial ports; the same cause for [::1]:10940 says that the sensor serves one client at a
    // time.
    const char* device = "/dev/ttyACM0";
    // Matters to the NameNotResolved rows alone, since for other causes the test demands that
    // nobody asks. When true, the advice on spelling gives way to writing the name with ./ in
    // front.
    bool fileHere = false;  // whether a file of the device's name is in the current folder
};

const TextCase TEXT_CASES[] = {
    {"None", Failure::None, "", ""},
    {"NoSuchDevice", Failure::NoSuchDevice, "",
     "/dev/ttyACM0: no such device (serial ports here: /dev/ttyUSB0, "
     "/dev/serial/by-id/usb-x; set URG_DEVICE to use another port)"},
    // The port could not be looked at: the usual cause.
    {"PermissionDenied", Failure::PermissionDenied, "",
     "/dev/ttyACM0: permission denied (add your user to the dialout group: sudo usermod -aG "
     "dialout $USER, then log in again)"},
    {"PermissionDeniedWithTheCause", Failure::PermissionDenied,
     "the port is crw------- root:root, and you are neither root nor in group root: install the "
     "udev rule (see README) or ask the owner",
     "/dev/ttyACM0: permission denied (the port is crw------- root:root, and you are neither "
     "root nor in group root: install the udev rule (see README) or ask the owner)"},
    {"InUse", Failure::InUse, "",
     "/dev/ttyACM0: in use by another program (close that one first, or set URG_DEVICE to use "
     "another port)"},
    {"NotSerial", Failure::NotSerial, "",
     "/dev/ttyACM0: not a serial device (serial ports here: /dev/ttyUSB0, "
     "/dev/serial/by-id/usb-x; set URG_DEVICE to use another port)"},
    {"NoReply", Failure::NoReply, "",
     "/dev/ttyACM0: no reply from the sensor (is it powered, and is this its port? serial "
     "ports here: /dev/ttyUSB0, /dev/serial/by-id/usb-x; set URG_DEVICE to use another "
     "port)"},
    {"NotScip2", Failure::NotScip2, "PP answered with status \"E\"",
     "/dev/ttyACM0: the reply is not SCIP 2.0 (PP answered with status \"E\"; firmware too "
     "old, or not this kind of sensor)"},
    {"NotScip2WithoutDetail", Failure::NotScip2, "",
     "/dev/ttyACM0: the reply is not SCIP 2.0 (firmware too old, or not this kind of sensor)"},
    {"UnsupportedBitRate", Failure::UnsupportedBitRate, "12345",
     "/dev/ttyACM0: unsupported bit rate 12345 bit/s"},
    {"OpenFailed", Failure::OpenFailed, "Input/output error",
     "/dev/ttyACM0: cannot open: Input/output error"},
    {"BadParameters", Failure::BadParameters, "AFRT missing",
     "/dev/ttyACM0: sensor parameters unusable: AFRT missing"},
    {"StreamRefused", Failure::StreamRefused, "50",
     "/dev/ttyACM0: the sensor refused to start scanning (status 50)"},
    {"LinkLost", Failure::LinkLost, "",
     "/dev/ttyACM0: link lost (sensor unplugged or port closed)"},
    {"LinkLostWithCause", Failure::LinkLost, "Input/output error",
     "/dev/ttyACM0: link lost (sensor unplugged or port closed: Input/output error)"},
    {"NoScan", Failure::NoScan, "400 ms (the sensor stopped sending)",
     "/dev/ttyACM0: no scan within 400 ms (the sensor stopped sending)"},
    {"NotConnected", Failure::NotConnected, "no stream runs (start() has not succeeded)",
     "/dev/ttyACM0: no stream runs (start() has not succeeded)"},
    {"LineTooSlow", Failure::LineTooSlow, "30 bytes a second at 300 bit/s",
     "/dev/ttyACM0: the line carries 30 bytes a second at 300 bit/s, too few for this sensor's "
     "scans even with every tenth sent and the most steps grouped (ask for a faster bit rate, or "
     "use its USB or Ethernet port)"},
    {"NotOffered", Failure::NotOffered, "intensity (it does not know the command)",
     "/dev/ttyACM0: this sensor sends no intensity (it does not know the command)"},
    {"StopUnanswered", Failure::StopUnanswered, "",
     "/dev/ttyACM0: the sensor answered, but not QT, the command that switches its laser off "
     "(the laser may still be on: ask again, or power-cycle the sensor)"},
    // A sensor set to a rate the library does not try answers nothing at all.
    {"NoReplyAtAnyRate", Failure::NoReply, "at 115200, 19200, 57600 or 38400 bit/s",
     "/dev/ttyACM0: no reply from the sensor at 115200, 19200, 57600 or 38400 bit/s (is it "
     "powered, is this its port, or is it set to a rate not tried: 250000, 500000 or 750000 "
     "bit/s? serial ports here: /dev/ttyUSB0, /dev/serial/by-id/usb-x; set URG_DEVICE to use "
     "another port)"},
    {"PortShared", Failure::PortShared, "",
     "/dev/ttyACM0: bytes are going missing: another program reads this port too (usually "
     "ModemManager probing a new port: install the udev rule that keeps it away, see README; or "
     "close the other program)"},
    {"NoValidReply", Failure::NoValidReply, "at 115200, 19200, 57600 or 38400 bit/s",
     "/dev/ttyACM0: bytes arrive, but no valid reply at 115200, 19200, 57600 or 38400 bit/s "
     "(line noise on the cable, or the sensor is set to a rate not tried: 250000, 500000 or "
     "750000 bit/s)"},
    {"StaleStream", Failure::StaleStream, "at 19200 bit/s",
     "/dev/ttyACM0: the sensor answers at 19200 bit/s, but a scan stream an earlier program left "
     "running still fills the line (it has been told to stop: connect again)"},
    {"NoValidScan", Failure::NoValidScan, "4800 ms",
     "/dev/ttyACM0: bytes arrive, but no valid scan within 4800 ms: line noise or a wrong bit "
     "rate"},
    {"BadDeviceName", Failure::BadDeviceName, "an IPv6 address goes in brackets",
     "::1: not a device name (an IPv6 address goes in brackets; give a serial port's path, "
     "e.g. /dev/ttyACM0, or a sensor's network address HOST[:PORT], e.g. 192.168.0.10, "
     "192.168.0.10:10940 or [::1]:10940)",
     "::1"},
    // Over a network: the address, the cause, and no word of serial ports.
    {"NameNotResolved", Failure::NameNotResolved, "Name or service not known",
     "sensor.invalid: the name does not resolve (Name or service not known; check its "
     "spelling, or give the sensor's address as numbers, e.g. 192.168.0.10; a serial port is "
     "named by its path, e.g. /dev/ttyACM0)",
     "sensor.invalid"},
    // A serial port's file written without its folder is taken for a host name.
    {"NameNotResolvedFileHere", Failure::NameNotResolved, "Name or service not known",
     "laser-sim: the name does not resolve; a file of that name is here: for a serial port "
     "write ./laser-sim",
     "laser-sim", true},
    {"InterfaceMissing", Failure::InterfaceMissing, "[fe80::1%eth0]:10940",
     "[fe80::1]:10940: a link-local address needs its interface, the one the sensor is cabled "
     "to: write [fe80::1%eth0]:10940 (ip -6 addr lists the interfaces)",
     "[fe80::1]:10940"},
    // A host name that stands for such an address: the connect finds it.
    {"InterfaceMissingByName", Failure::InterfaceMissing, "[fe80::1%eth0]:10940",
     "sensor.local: a link-local address needs its interface, the one the sensor is cabled to: "
     "write [fe80::1%eth0]:10940 (ip -6 addr lists the interfaces)",
     "sensor.local"},
    {"ConnectionRefused", Failure::ConnectionRefused, "",
     "10.1.2.3:10940: nothing listens there (is it the sensor's address? these sensors ship at "
     "192.168.0.10, port 10940)",
     "10.1.2.3:10940"},
    {"ConnectTimedOut", Failure::ConnectTimedOut, "1900",
     "10.1.2.3:10940: no answer within 1900 ms (check the cable and the sensor's power; this "
     "computer needs an address in the sensor's subnet, e.g. 10.1.2.x)",
     "10.1.2.3:10940"},
    {"ConnectTimedOutByName", Failure::ConnectTimedOut, "1900",
     "sensor.lab: no answer within 1900 ms (check the cable and the sensor's power; this "
     "computer needs an address in the sensor's subnet, e.g. 192.168.0.x)",
     "sensor.lab"},
    {"Unreachable", Failure::Unreachable, "Network is unreachable",
     "192.168.0.10: unreachable: Network is unreachable (this computer needs an address in the "
     "sensor's subnet, e.g. 192.168.0.x, on the interface the sensor is cabled to)",
     "192.168.0.10"},
    {"NetworkNoReply", Failure::NoReply, "",
     "[::1]:10940: connected, but the sensor does not answer (it serves one client at a time: "
     "another program may have it; or the sensor is not at this address)",
     "[::1]:10940"},
    {"ClosedAtOnce", Failure::ClosedAtOnce, "",
     "192.168.0.10: the sensor accepted the connection and closed it at once (it serves one "
     "client at a time: another program has it; close that one first)",
     "192.168.0.10"},
    {"NetworkNotScip2", Failure::NotScip2, "no valid reply to QT or SCIP2.0",
     "192.168.0.10: answers, but not in SCIP 2.0 (no valid reply to QT or SCIP2.0; is this the "
     "sensor's address and port? these sensors ship at 192.168.0.10, port 10940)",
     "192.168.0.10"},
    {"NetworkLinkLost", Failure::LinkLost, "Connection reset by peer",
     "192.168.0.10: link lost (the sensor closed the connection: Connection reset by peer)",
     "192.168.0.10"},
    {"NetworkNoValidScan", Failure::NoValidScan, "400 ms",
     "192.168.0.10: bytes arrive, but no valid scan within 400 ms (the sensor sends something "
     "else)",
     "192.168.0.10"},
    {"NetworkNoScan", Failure::NoScan, "400 ms (the sensor stopped sending)",
     "192.168.0.10: no scan within 400 ms (the sensor stopped sending)", "192.168.0.10"},
    {"NetworkOpenFailed", Failure::OpenFailed, "Too many open files",
     "192.168.0.10: cannot connect: Too many open files", "192.168.0.10"},
    {"NetworkNoValidReply", Failure::NoValidReply, "",
     "192.168.0.10: answers, but not in SCIP 2.0 (is this the sensor's address and port? these "
     "sensors ship at 192.168.0.10, port 10940)",
     "192.168.0.10"},
    // The texts a network does not change.
    {"NetworkBadParameters", Failure::BadParameters, "AFRT missing",
     "192.168.0.10: sensor parameters unusable: AFRT missing", "192.168.0.10"},
    {"NetworkStreamRefused", Failure::StreamRefused, "50",
     "192.168.0.10: the sensor refused to start scanning (status 50)", "192.168.0.10"},
    {"NetworkStopUnanswered", Failure::StopUnanswered, "",
     "192.168.0.10: the sensor answered, but not QT, the command that switches its laser off "
     "(the laser may still be on: ask again, or power-cycle the sensor)",
     "192.168.0.10"},
};

// Holds no state, because the function under test is a free function; it ties the row type to the
// suite. TEST_P and INSTANTIATE_TEST_SUITE_P below must both use this name, or the rows would not
// run.
class ErrorTextFailure : public testing::TestWithParam<TextCase> {};

// Runs once per row. The two callbacks stand in for the port search and the folder lookup and
// record how they are used, so the test checks the text and also that no search was made without
// need.
TEST_P(ErrorTextFailure, NamesTheDeviceTheCauseAndTheFixOnOneLine) {
    const TextCase& c = GetParam();
    // A count and not a flag, so that searching twice for one text fails as well.
    int listings = 0;
    // Keeps the names as well as the number of lookups: asking about a wrong name, or asking
    // twice, makes the comparison at the end fail.
    std::vector<std::string> filesAskedFor;
    std::string text = qrk::failureText(
        c.failure, c.device, c.detail,
        [&] {
            ++listings;
            return PORTS;
        },
        [&](const std::string& name) {
            filesAskedFor.push_back(name);
            // The same answer whatever name is asked about; the recorded names show whether it was
            // the right one.
            return c.fileHere;
        });
    EXPECT_EQ(text, c.text);
    // Guards the table too: if a row's expected text were given a line feed, the comparison above
    // could still pass, and this one would fail.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The ports are looked for only where the text offers them, the current
    // folder only for a name that does not resolve.
    EXPECT_EQ(listings, text.find("serial ports here") == std::string::npos ? 0 : 1) << text;
    EXPECT_EQ(filesAskedFor, c.failure == Failure::NameNotResolved
                                 ? std::vector<std::string>{c.device}
                                 : std::vector<std::string>())
        << text;
}

// Makes one test of each row. ValuesIn() copies the rows, which is harmless as their pointers
// refer to string literals. GoogleTest wants the generated names unique within the suite and made
// of letters, digits and underscores, so a new row should keep to that.
INSTANTIATE_TEST_SUITE_P(Failures, ErrorTextFailure, testing::ValuesIn(TEXT_CASES),
                         qrk::test::CaseName());

// The table cannot cover this, as its rows share one non-empty port list. An empty list must read
// "none found" and not leave a gap after the colon; the advice on URG_DEVICE stays.
TEST(ErrorText, SaysSoWhenNoSerialPortIsFound) {
    // The folder lookup is left to its default here; the NotSerial row above shows that this cause
    // does not ask for it.
    EXPECT_EQ(qrk::failureText(Failure::NotSerial, "/dev/null", "",
                               [] { return std::vector<std::string>(); }),
              "/dev/null: not a serial device (serial ports here: none found; set URG_DEVICE to "
              "use another port)");
}

// An empty device name must not leave the text starting with a bare colon. It also counts as
// serial and not as a network address: the wording expected is that of the serial NoReply row.
TEST(ErrorText, NamesAMissingDevice) {
    const std::string text = qrk::failureText(Failure::NoReply, "", "", [] { return PORTS; });
    // rfind() with position 0 can match at the very start or not at all, which makes it a test of
    // the prefix. The rest of the text is left to the NoReply row.
    EXPECT_EQ(text.rfind("(no device): no reply from the sensor", 0), 0u) << text;
}

}  // namespace

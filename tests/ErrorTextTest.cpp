#include "ErrorText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CaseName.h"

namespace {

using qrk::Failure;

const std::vector<std::string> PORTS = {"/dev/ttyUSB0", "/dev/serial/by-id/usb-x"};

struct TextCase {
    const char* name;
    Failure failure;
    const char* detail;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

const TextCase TEXT_CASES[] = {
    {"None", Failure::None, "", ""},
    {"NoSuchDevice", Failure::NoSuchDevice, "",
     "/dev/ttyACM0: no such device (serial ports here: /dev/ttyUSB0, "
     "/dev/serial/by-id/usb-x; set URG_DEVICE to use another port)"},
    {"PermissionDenied", Failure::PermissionDenied, "",
     "/dev/ttyACM0: permission denied (add your user to the dialout group: sudo usermod -aG "
     "dialout $USER, then log in again)"},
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
    {"NotConnected", Failure::NotConnected, "",
     "/dev/ttyACM0: not connected (connect() has not succeeded)"},
};

class ErrorTextFailure : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorTextFailure, NamesTheDeviceTheCauseAndTheFixOnOneLine) {
    const TextCase& c = GetParam();
    int listings = 0;
    std::string text = qrk::failureText(c.failure, "/dev/ttyACM0", c.detail, [&] {
        ++listings;
        return PORTS;
    });
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The ports are looked for only where the text offers them.
    EXPECT_EQ(listings, text.find("serial ports here") == std::string::npos ? 0 : 1) << text;
}

INSTANTIATE_TEST_SUITE_P(Failures, ErrorTextFailure, testing::ValuesIn(TEXT_CASES),
                         qrk::test::CaseName());

TEST(ErrorText, SaysSoWhenNoSerialPortIsFound) {
    EXPECT_EQ(qrk::failureText(Failure::NotSerial, "/dev/null", "",
                               [] { return std::vector<std::string>(); }),
              "/dev/null: not a serial device (serial ports here: none found; set URG_DEVICE to "
              "use another port)");
}

TEST(ErrorText, NamesAMissingDevice) {
    const std::string text = qrk::failureText(Failure::NoReply, "", "", [] { return PORTS; });
    EXPECT_EQ(text.rfind("(no device): no reply from the sensor", 0), 0u) << text;
}

}  // namespace

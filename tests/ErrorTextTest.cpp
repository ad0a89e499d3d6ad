#include "ErrorText.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "SerialPortList.h"

namespace {

using qrk::Failure;

struct TextCase {
    Failure failure;
    const char* detail;
    const char* text;
};

TEST(ErrorText, NamesTheDeviceTheCauseAndTheFix) {
    const std::vector<std::string> ports = {"/dev/ttyUSB0", "/dev/serial/by-id/usb-x"};
    const TextCase cases[] = {
        {Failure::NoSuchDevice, "",
         "/dev/ttyACM0: no such device (serial ports here: /dev/ttyUSB0, "
         "/dev/serial/by-id/usb-x; set URG_DEVICE to use another port)"},
        {Failure::PermissionDenied, "",
         "/dev/ttyACM0: permission denied (add your user to the dialout group: sudo usermod -aG "
         "dialout $USER, then log in again)"},
        {Failure::InUse, "",
         "/dev/ttyACM0: in use by another program (close that one first, or set URG_DEVICE to use "
         "another port)"},
        {Failure::NoReply, "",
         "/dev/ttyACM0: no reply from the sensor (is it powered, and is this its port? serial "
         "ports here: /dev/ttyUSB0, /dev/serial/by-id/usb-x; set URG_DEVICE to use another "
         "port)"},
        {Failure::NotScip2, "PP answered with status \"E\"",
         "/dev/ttyACM0: the reply is not SCIP 2.0 (PP answered with status \"E\"; firmware too "
         "old, or not this kind of sensor)"},
        {Failure::UnsupportedBitRate, "12345", "/dev/ttyACM0: unsupported bit rate 12345 bit/s"},
        {Failure::OpenFailed, "Input/output error",
         "/dev/ttyACM0: cannot open: Input/output error"},
        {Failure::BadParameters, "AFRT missing",
         "/dev/ttyACM0: sensor parameters unusable: AFRT missing"},
        {Failure::StreamRefused, "50",
         "/dev/ttyACM0: the sensor refused to start scanning (status 50)"},
        {Failure::LinkLost, "", "/dev/ttyACM0: link lost (sensor unplugged or port closed)"},
        {Failure::LinkLost, "Input/output error",
         "/dev/ttyACM0: link lost (sensor unplugged or port closed: Input/output error)"},
        {Failure::NoScan, "400 ms (the sensor stopped sending)",
         "/dev/ttyACM0: no scan within 400 ms (the sensor stopped sending)"},
        {Failure::NotConnected, "", "/dev/ttyACM0: not connected (connect() has not succeeded)"},
    };
    for (const TextCase& c : cases) {
        int listings = 0;
        std::string text = qrk::failureText(c.failure, "/dev/ttyACM0", c.detail, [&] {
            ++listings;
            return ports;
        });
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        // The ports are looked for only where the text offers them.
        EXPECT_EQ(listings, text.find("serial ports here") == std::string::npos ? 0 : 1) << text;
    }
    EXPECT_EQ(qrk::failureText(Failure::NotSerial, "/dev/null", "",
                               [] { return std::vector<std::string>(); }),
              "/dev/null: not a serial device (serial ports here: none found; set URG_DEVICE to "
              "use another port)");
}

TEST(SerialPortList, ListsWhatMatchesInPatternOrder) {
    char folder[] = "/tmp/serial-ports-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string base = folder;
    for (const char* name : {"ttyUSB1", "ttyACM0", "ttyUSB0", "other"}) {
        std::ofstream(base + "/" + name).put('x');
    }
    EXPECT_EQ(qrk::listSerialPorts({base + "/ttyACM*", base + "/ttyUSB*", base + "/none*"}),
              (std::vector<std::string>{base + "/ttyACM0", base + "/ttyUSB0", base + "/ttyUSB1"}));
    for (const char* name : {"ttyUSB1", "ttyACM0", "ttyUSB0", "other"}) {
        std::remove((base + "/" + name).c_str());
    }
    rmdir(folder);
}

}  // namespace

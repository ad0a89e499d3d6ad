#include "SerialPortList.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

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

// SPDX-License-Identifier: Apache-2.0
#include "SerialNumberCommand.h"

#include <urg/Sensor.h>

#include "ProgramOutput.h"
#include "SerialName.h"

namespace qrk::info {

// Opens the sensor, builds the name from its identity, closes the sensor, and only then checks and
// prints the name, so a failed close leaves standard output empty. Each failure returns at once
// with its own line.
int printSerialNumber(const std::string& device) {
    Sensor sensor;
    if (!sensor.openForIdentity(device)) {
        sayOnStderr(sensor.what());
        return EXIT_NOT_ASKED;
    }
    const std::string name = serialAsName(sensor.identity().serialNumber);
    if (!sensor.close()) {
        sayOnStderr(sensor.what());
        return EXIT_NOT_ASKED;
    }
    if (name.empty()) {
        sayOnStderr(device + ": the sensor's identity (VV) has no serial number (SERI)");
        return EXIT_NOT_ASKED;
    }
    // A name of 255 bytes passes, one of 256 is refused: cut short, two serial numbers could
    // become the same name.
    if (name.size() > LONGEST_SERIAL_NAME) {
        sayOnStderr(device + ": the sensor's serial number (SERI) is " +
                    std::to_string(name.size()) + " bytes long; a device name takes at most " +
                    std::to_string(LONGEST_SERIAL_NAME));
        return EXIT_NOT_ASKED;
    }
    return printLine(name, "the serial number") ? 0 : EXIT_NOT_ASKED;
}

}  // namespace qrk::info

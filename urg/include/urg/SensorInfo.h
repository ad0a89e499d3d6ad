// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a sensor says about itself: its identity (the VV reply, and the model
// its parameters name) and its state (the II reply).

#include <string>
#include <vector>

namespace qrk {

// One "NAME:value" line of a VV, PP or II reply, as the sensor sent it.
struct SensorField {
    std::string name;   // "VEND"; empty for a line without "NAME:"
    std::string value;  // as sent, a "<-" comment included; a line without a name whole
    bool sumOk = true;  // false: its sum did not verify (some units send such lines)
};

// Who the sensor is. A value the sensor did not send is empty.
struct SensorIdentity {
    std::string vendor;                        // VEND
    std::string product;                       // PROD
    std::string firmware;                      // FIRM
    std::string protocol;                      // PROT
    std::string serialNumber;                  // SERI
    std::string model;                         // MODL of the parameters
    std::vector<SensorField> versionFields;    // the VV reply's lines, in order
    std::vector<SensorField> parameterFields;  // the PP reply's lines, in order
    // The VV and PP replies' bytes as received, from the echo line to the
    // empty line that ends each: for a recording that plays them again.
    std::string versionReply;
    std::string parameterReply;
};

// How the sensor is, at the moment it was asked. Values as the sensor sent
// them; one it did not send is empty.
struct SensorState {
    std::string laser;                // LASR: "ON" or "OFF"
    std::string motorSpeed;           // SCSP
    std::string measurementMode;      // MESM
    std::string bitRate;              // SBPS: the RS-232 rate the sensor is set to
    std::string sensorTime;           // TIME: its clock, in the firmware's own format
    std::string status;               // STAT: "Sensor works well." or what is wrong
    std::vector<SensorField> fields;  // the II reply's lines, in order
    std::string reply;                // its bytes as received, echo line to empty line
};

}  // namespace qrk

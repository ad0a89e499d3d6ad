#pragma once

// What a sensor says about itself when asked: its identity (VV), its
// parameters (PP) and its state (II), and the link it was reached over.
// Asking starts no stream and leaves the laser off.

#include <optional>
#include <string>
#include <vector>

#include "DeviceAddress.h"
#include "Result.h"
#include "ScipLink.h"
#include "SensorGeometry.h"

namespace qrk {

// One "NAME:value" line of a VV, PP or II reply.
struct ReportField {
    std::string name;   // "VEND"; empty for a line without "NAME:"
    std::string value;  // as sent, a "<-" comment included; a line without a name whole
    bool sumOk = true;  // false: its sum did not verify (some units send such lines)
};

struct SensorReport {
    // The lines of each reply, in the order the sensor sent them.
    std::vector<ReportField> version;     // VV
    std::vector<ReportField> parameters;  // PP
    std::vector<ReportField> status;      // II
    SensorGeometry geometry;              // what PP says, checked

    // The link: the device as it was named and how it is reached; on a
    // serial line the bit rate it runs at and the one the sensor was found
    // at (they differ when the sensor was asked to change), in bit/s; both 0
    // over a network.
    std::string device;
    Transport transport = Transport::Serial;
    long bitRateBps = 0;
    long foundAtBps = 0;
};

// The field called `name` in `fields`, or null when the sensor sent none.
const ReportField* findField(const std::vector<ReportField>& fields, const std::string& name);

// On a link to a sensor that prepareSensor() has brought to a known state:
// asks VV (once: some units fall silent when it is repeated), PP and II, then
// sends QT and waits for its reply, so that the laser is off and no stream
// runs when it returns. Sends nothing else. Each reply has a short time of its
// own on the link's clock; blocks for at most their sum. Fails with NoReply,
// NotScip2 (a reply to VV, PP or II that did not come or came with an error
// status), BadParameters, StopUnanswered (all but QT's reply came) or
// LinkLost. The link's part of the report is left empty.
Result<SensorReport> querySensor(ScipLink& link);

// What readSensorReport() gives: the report, or the one-line text of the
// failure as UrgCtrl::what() words it.
struct SensorReportReading {
    std::optional<SensorReport> report;
    std::string failureText;  // empty when there is a report
};

// Reaches the sensor that `device` names as connect() does (openSensorLink():
// a serial port, the sensor found on it at `bitRate` bit/s or another
// standard rate, or a network sensor), within the same budget
// (CONNECT_BUDGET), then queries it as querySensor() does and closes the
// link. `device` is used as given: URG_DEVICE is for the caller to consult.
// Blocks for about 3.5 s at most, a host name's lookup included. The
// query's failures are told as failureOnLink() tells them: a network sensor
// that closes the connection during the query is ClosedAtOnce.
SensorReportReading readSensorReport(const std::string& device, long bitRate);

}  // namespace qrk

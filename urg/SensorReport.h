#pragma once

// What a sensor says about itself when asked: its identity (VV), its
// parameters (PP) and its state (II), and the link it was reached over.
// Asking starts no stream and leaves the laser off.

#include <optional>
#include <string>
#include <vector>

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

    // The link: the device as it was named, how it is reached ("serial"),
    // and the bit rate in bit/s the sensor answered at; 0 for a link that has
    // no bit rate.
    std::string device;
    std::string transport;
    long bitRate = 0;
};

// The field called `name` in `fields`, or null when the sensor sent none.
const ReportField* findField(const std::vector<ReportField>& fields, const std::string& name);

// On a link to a sensor that prepareSensor() has brought to a known state:
// asks VV (once: some units fall silent when it is repeated), PP and II, then
// sends QT and waits for its reply, so that the laser is off and no stream
// runs when it returns. Sends nothing else. Each reply has a short time of its
// own on the link's clock; blocks for at most their sum. Fails with NoReply,
// NotScip2 (a reply that did not come or came with an error status),
// BadParameters or LinkLost. The link's part of the report is left empty.
Result<SensorReport> querySensor(ScipLink& link);

// What readSensorReport() gives: the report, or the one-line text of the
// failure as UrgCtrl::what() words it.
struct SensorReportReading {
    std::optional<SensorReport> report;
    std::string failureText;  // empty when there is a report
};

// Opens `device` at `bitRate` bit/s, brings the sensor to a known state
// within the budget connect() has (CONNECT_BUDGET), then queries it as
// querySensor() does and closes the device. `device` is used as given:
// URG_DEVICE is for the caller to consult. Blocks for about 3 s at most.
SensorReportReading readSensorReport(const std::string& device, long bitRate);

}  // namespace qrk

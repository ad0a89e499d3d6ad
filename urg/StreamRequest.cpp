// SPDX-License-Identifier: Apache-2.0
#include "StreamRequest.h"

#include <algorithm>

namespace qrk {

namespace {

StepContent contentOf(scip::StepValues values) {
    switch (values) {
        case scip::StepValues::Distance:
        case scip::StepValues::ShortDistance:
            return StepContent::Distance;
        case scip::StepValues::DistanceIntensity:
            return StepContent::DistanceIntensity;
        case scip::StepValues::Echoes:
            return StepContent::Echoes;
        case scip::StepValues::EchoesIntensity:
            return StepContent::EchoesIntensity;
    }
    return StepContent::Distance;
}

}  // namespace

StreamDescription describeStream(const scip::ScanRequest& request,
                                 std::chrono::microseconds scanPeriod) {
    StreamDescription stream;
    const std::string command = scip::streamCommand(request);
    stream.command = command.substr(0, command.size() - 1);
    stream.stepContent = contentOf(request.values);
    stream.valueChars = request.rangeChars();
    stream.firstStep = request.startStep;
    stream.lastStep = request.endStep;
    stream.clusterSteps = std::max(request.cluster, 1);
    stream.scanEvery = request.scanEvery();
    stream.scanInterval = scip::streamScanInterval(scanPeriod, request);
    return stream;
}

}  // namespace qrk

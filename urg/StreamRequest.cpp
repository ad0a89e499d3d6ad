// SPDX-License-Identifier: Apache-2.0
#include "StreamRequest.h"

#include <algorithm>

namespace qrk {

namespace {

// Translates between the step values of scan commands and the content a stream description
// carries. Both distance forms become one content here, so the short form survives only in the
// description's valueChars. describeStream stores the two together, and stepValuesOf needs both to
// recover the form that the reader decodes with.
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

scip::StepValues stepValuesFor(StepContent content) {
    switch (content) {
        case StepContent::Distance:
            return scip::StepValues::Distance;
        case StepContent::DistanceIntensity:
            return scip::StepValues::DistanceIntensity;
        case StepContent::Echoes:
            return scip::StepValues::Echoes;
        case StepContent::EchoesIntensity:
            return scip::StepValues::EchoesIntensity;
    }
    return scip::StepValues::Distance;
}

// Only plain distances have a short form here: Distance with SHORT_RANGE_CHARS gives
// ShortDistance, while every other content ignores the width and takes its full-width values.
scip::StepValues stepValuesOf(const StreamDescription& stream) {
    return stream.stepContent == StepContent::Distance &&
                   stream.valueChars == scip::SHORT_RANGE_CHARS
               ? scip::StepValues::ShortDistance
               : stepValuesFor(stream.stepContent);
}

const char* contentName(StepContent content) {
    switch (content) {
        case StepContent::Distance:
            return "distances";
        case StepContent::DistanceIntensity:
            return "intensity";
        case StepContent::Echoes:
            return "echoes";
        case StepContent::EchoesIntensity:
            return "echoes with intensity";
    }
    return "distances";
}

StreamDescription describeStream(const scip::ScanRequest& request,
                                 std::chrono::microseconds scanPeriod) {
    StreamDescription stream;
    const std::string command = scip::streamCommand(request);
    // Keeps the command without its last character; StreamReader hands this text to the block
    // decoder with each block.
    stream.command = command.substr(0, command.size() - 1);
    stream.stepContent = contentOf(request.values);
    stream.valueChars = request.rangeChars();
    stream.firstStep = request.startStep;
    stream.lastStep = request.endStep;
    // A cluster of 0 is stored as 1 and a cluster of 3 stays 3, so users of the description can
    // count on at least one step.
    stream.clusterSteps = std::max(request.cluster, 1);
    stream.scanEvery = request.scanEvery();
    // Takes the whole request as well as the scan period; StreamReader builds its sensor time line
    // on the result.
    stream.scanInterval = scip::streamScanInterval(scanPeriod, request);
    return stream;
}

}  // namespace qrk

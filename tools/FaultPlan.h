// SPDX-License-Identifier: Apache-2.0
#pragma once

// The faults a run of the simulator injects, as --fault options name them.

#include <optional>
#include <string_view>

#include "SimResult.h"

namespace qrk::sim {

struct FaultPlan {
    double badSumRate = 0;    // share of scan replies with a data byte changed under its sum
    double garbageRate = 0;   // share of replies preceded by random bytes
    double cutShortRate = 0;  // share of scan replies that stop partway
    std::optional<long> silentAfterScans;  // then nothing more is sent
    std::optional<long> unplugAfterScans;  // then the link is cut, as by unplugging
    std::optional<long> dropEveryScans;    // every N-th scan of a stream is not sent at all
    bool bootsInScip1 = false;
    bool streamOnOpen = false;           // an unlimited MD stream runs from the start
    bool refusesBitRate = false;         // a model that answers SS with 04
    bool wedgedByIntensity = false;      // a unit without the commands falls silent at one
    bool refusesFirstIntensity = false;  // the first intensity or echo command gets 0E
};

// Adds one "NAME[=VALUE]" to `plan` (a repeated name replaces the earlier
// value). Fails with BadOption, its text naming what is wrong; `plan` is then
// as it was.
SimResult<Done> addFault(FaultPlan& plan, std::string_view text);

}  // namespace qrk::sim

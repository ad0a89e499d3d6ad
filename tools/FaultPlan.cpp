// SPDX-License-Identifier: Apache-2.0
#include "FaultPlan.h"

#include <charconv>
#include <cmath>
#include <string>

namespace qrk::sim {

namespace {

// Every fault, with the kind of value it takes and the field it sets.
struct FaultEntry {
    std::string_view name;
    // Each row sets exactly one of the three member pointers; the one that is not null decides how
    // addFault() reads the value.
    double FaultPlan::*rate;                // NAME=RATE, 0..1
    std::optional<long> FaultPlan::*scans;  // NAME=N, a count of scan replies
    bool FaultPlan::*enabled;               // NAME alone
    long leastScans;                        // the smallest N that means something
};
// A count of 0 is valid for silent-after and unplug-after, which are then reached before the first
// scan reply. drop-every needs at least 1 because FaultInjector divides by it.
const FaultEntry FAULTS[] = {
    {"bad-sum", &FaultPlan::badSumRate, nullptr, nullptr, 0},
    {"garbage", &FaultPlan::garbageRate, nullptr, nullptr, 0},
    {"cut-short", &FaultPlan::cutShortRate, nullptr, nullptr, 0},
    {"silent-after", nullptr, &FaultPlan::silentAfterScans, nullptr, 0},
    {"unplug-after", nullptr, &FaultPlan::unplugAfterScans, nullptr, 0},
    {"drop-every", nullptr, &FaultPlan::dropEveryScans, nullptr, 1},
    {"scip1", nullptr, nullptr, &FaultPlan::bootsInScip1, 0},
    {"stream-on-open", nullptr, nullptr, &FaultPlan::streamOnOpen, 0},
    {"no-ss", nullptr, nullptr, &FaultPlan::refusesBitRate, 0},
    {"wedge-on-intensity", nullptr, nullptr, &FaultPlan::wedgedByIntensity, 0},
    {"refuse-first-intensity", nullptr, nullptr, &FaultPlan::refusesFirstIntensity, 0},
};

// Accepts `text` only if the number uses all of it: "5" parses as a long, while "5x", "1.5", " 5"
// and an empty text give nothing.
template <typename Number>
std::optional<Number> parseWhole(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Splits `text` at the first '=', finds the name in FAULTS and writes through that row's member
// pointer. Each check comes before its assignment, so a refused value leaves `plan` untouched.
SimResult<Done> addFault(FaultPlan& plan, std::string_view text) {
    std::size_t equals = text.find('=');
    std::string_view name = text.substr(0, equals);
    // Kept apart from `value` because "scip1=" and "scip1" both give an empty value, yet only the
    // second is accepted.
    bool hasValue = equals != std::string_view::npos;
    std::string_view value = hasValue ? text.substr(equals + 1) : std::string_view();
    std::string prefix = "--fault '" + std::string(text) + "': ";

    for (const FaultEntry& fault : FAULTS) {
        if (name != fault.name) {
            continue;
        }
        if (fault.rate) {
            std::optional<double> rate = parseWhole<double>(value);
            // from_chars() also reads "nan", which would pass both range comparisons, so
            // finiteness is tested separately. A missing value, as in a bare "bad-sum", fails at
            // the parse.
            if (!rate || !std::isfinite(*rate) || *rate < 0 || *rate > 1) {
                return failed(SimFailure::BadOption, prefix + "expected " + std::string(name) +
                                                         "=RATE with RATE from 0 to 1");
            }
            plan.*fault.rate = *rate;
        } else if (fault.scans) {
            std::optional<long> scans = parseWhole<long>(value);
            // With a least value of 0 this still refuses negative counts; for drop-every, 0 is
            // refused too.
            if (!scans || *scans < fault.leastScans) {
                const std::string least =
                    fault.leastScans > 0 ? ", at least " + std::to_string(fault.leastScans) : "";
                return failed(SimFailure::BadOption, prefix + "expected " + std::string(name) +
                                                         "=N with N a whole number of scans" +
                                                         least);
            }
            plan.*fault.scans = *scans;
        } else {
            if (hasValue) {
                return failed(SimFailure::BadOption,
                              prefix + std::string(name) + " takes no value");
            }
            plan.*fault.enabled = true;
        }
        return Done{};
    }
    // Reached only when no row matched; the list of names is built from the table, so a new row
    // appears in the message by itself.
    std::string known;
    for (const FaultEntry& fault : FAULTS) {
        known += (known.empty() ? "" : ", ") + std::string(fault.name);
    }
    return failed(SimFailure::BadOption, prefix + "unknown fault (known: " + known + ")");
}

}  // namespace qrk::sim

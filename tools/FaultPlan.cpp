#include "FaultPlan.h"

#include <charconv>
#include <cmath>

namespace qrk::sim {

namespace {

std::optional<double> parseRate(std::string_view text) {
    double rate = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(rate) ||
        rate < 0 || rate > 1) {
        return std::nullopt;
    }
    return rate;
}

std::optional<long> parseCount(std::string_view text) {
    long count = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || end != text.data() + text.size() || count < 0) {
        return std::nullopt;
    }
    return count;
}

}  // namespace

std::optional<std::string> addFault(FaultPlan& plan, std::string_view spec) {
    std::size_t equals = spec.find('=');
    std::string_view name = spec.substr(0, equals);
    bool hasValue = equals != std::string_view::npos;
    std::string_view value = hasValue ? spec.substr(equals + 1) : std::string_view();
    std::string quoted = "'" + std::string(spec) + "'";

    struct RateFault {
        std::string_view name;
        double FaultPlan::*rate;
    };
    const RateFault RATE_FAULTS[] = {{"bad-sum", &FaultPlan::badSumRate},
                                     {"garbage", &FaultPlan::garbageRate},
                                     {"cut-short", &FaultPlan::cutShortRate}};
    for (const RateFault& fault : RATE_FAULTS) {
        if (name == fault.name) {
            std::optional<double> rate = parseRate(value);
            if (!rate) {
                return "--fault " + quoted + ": expected " + std::string(name) +
                       "=RATE with RATE from 0 to 1";
            }
            plan.*fault.rate = *rate;
            return std::nullopt;
        }
    }

    struct CountFault {
        std::string_view name;
        std::optional<long> FaultPlan::*count;
    };
    const CountFault COUNT_FAULTS[] = {{"silent-after", &FaultPlan::silentAfterScans},
                                       {"unplug-after", &FaultPlan::unplugAfterScans}};
    for (const CountFault& fault : COUNT_FAULTS) {
        if (name == fault.name) {
            std::optional<long> count = parseCount(value);
            if (!count) {
                return "--fault " + quoted + ": expected " + std::string(name) +
                       "=N with N a whole number of scans";
            }
            plan.*fault.count = *count;
            return std::nullopt;
        }
    }

    struct SwitchFault {
        std::string_view name;
        bool FaultPlan::*enabled;
    };
    const SwitchFault SWITCH_FAULTS[] = {{"scip1", &FaultPlan::bootsInScip1},
                                         {"stream-on-open", &FaultPlan::streamOnOpen}};
    for (const SwitchFault& fault : SWITCH_FAULTS) {
        if (name == fault.name) {
            if (hasValue) {
                return "--fault " + quoted + ": " + std::string(name) + " takes no value";
            }
            plan.*fault.enabled = true;
            return std::nullopt;
        }
    }
    return "--fault " + quoted +
           ": unknown fault (known: bad-sum, garbage, cut-short, silent-after, unplug-after, "
           "scip1, stream-on-open)";
}

}  // namespace qrk::sim

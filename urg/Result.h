#pragma once

// The answer of every fallible step of the library: the value it made, or
// the Failure and the detail that the failure's text needs.

#include <optional>
#include <string>
#include <utility>

#include "Failure.h"

namespace qrk {

// A failure on its way out of a step; converts to a Result of any value type,
// so that `return failed(Failure::NoReply);` fits every step. Its failure is
// never Failure::None: a step that succeeds returns its value.
struct Failed {
    Failure failure;
    std::string detail;
};

inline Failed failed(Failure failure, std::string detail = {}) {
    return Failed{failure, std::move(detail)};
}

template <typename T>
struct [[nodiscard]] Result {
    std::optional<T> value;           // set exactly when failure is None
    Failure failure = Failure::None;  // why there is no value
    std::string detail;               // for the failure text; empty on success

    Result(T made) : value(std::move(made)) {}
    Result(Failed why) : failure(why.failure), detail(std::move(why.detail)) {}

    bool ok() const { return failure == Failure::None; }
    // The failure, to pass on from a step that depends on this one.
    Failed why() const { return Failed{failure, detail}; }
};

// The value of a step that makes nothing but may fail.
struct Done {};

}  // namespace qrk

#pragma once

// The answer of every fallible step, in the codec and in the library built on
// it: the value the step made, or why it made none and the detail that the
// failure's text needs. `Why` is an enum of causes whose `None` means
// success; the library's is Failure, the codec's ReplyError.

#include <optional>
#include <string>
#include <utility>

namespace qrk {

// A failure on its way out of a step; converts to a BasicResult of any value
// type with the same causes, so that `return failed(Why::Cause);` fits every
// step. Its failure is never None: a step that succeeds returns its value.
template <typename Why>
struct BasicFailed {
    Why failure;
    std::string detail;
};

template <typename Why>
BasicFailed<Why> failed(Why failure, std::string detail = {}) {
    return BasicFailed<Why>{failure, std::move(detail)};
}

template <typename T, typename Why>
struct [[nodiscard]] BasicResult {
    std::optional<T> value;   // set exactly when failure is None
    Why failure = Why::None;  // why there is no value
    std::string detail;       // for the failure text; empty on success

    BasicResult(T made) : value(std::move(made)) {}
    BasicResult(BasicFailed<Why> why) : failure(why.failure), detail(std::move(why.detail)) {}

    bool ok() const { return failure == Why::None; }
    // The failure, to pass on from a step that depends on this one.
    BasicFailed<Why> why() const { return BasicFailed<Why>{failure, detail}; }
};

// The value of a step that makes nothing but may fail.
struct Done {};

}  // namespace qrk

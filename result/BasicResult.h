// SPDX-License-Identifier: Apache-2.0
#pragma once

// The answer of every fallible step, in the codec, the library built on it,
// the simulated sensor, the recorder and the programs: the value the step made, or why it made none
// and the detail that the failure's text needs. `Why` is an enum of causes whose `None` means
// success. The type keeps its one rule itself: a result holds a value exactly when its failure is
// None.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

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
class [[nodiscard]] BasicResult {
  public:
    BasicResult(T made) : state_(std::in_place_index<0>, std::move(made)) {}
    // A failure of None would be a result with neither value nor cause.
    BasicResult(BasicFailed<Why> why) : state_(std::in_place_index<1>, std::move(why)) {
        if (std::get<1>(state_).failure == Why::None) {
            misuse("a failure of None");
        }
    }

    bool ok() const { return state_.index() == 0; }
    Why failure() const { return ok() ? Why::None : std::get<1>(state_).failure; }
    // For the failure's text; empty on success.
    const std::string& detail() const {
        static const std::string NONE;
        return ok() ? NONE : std::get<1>(state_).detail;
    }
    // The failure, to pass on from a step that depends on this one; only
    // for a result that is not ok().
    BasicFailed<Why> why() const {
        if (ok()) {
            misuse("why() of a success");
        }
        return std::get<1>(state_);
    }

    // The value; only for a result that is ok().
    T& value() & { return checkedValue(); }
    const T& value() const& { return const_cast<BasicResult*>(this)->checkedValue(); }
    T&& value() && { return std::move(checkedValue()); }
    T* operator->() { return &checkedValue(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return checkedValue(); }
    const T& operator*() const& { return value(); }

  private:
    T& checkedValue() {
        if (!ok()) {
            misuse("the value of a failure");
        }
        return std::get<0>(state_);
    }
    // A caller that breaks the rule has a bug that no answer can mend.
    [[noreturn]] static void misuse(const char* what) {
        std::fprintf(stderr, "BasicResult: %s\n", what);
        std::abort();
    }

    std::variant<T, BasicFailed<Why>> state_;
};

// The value of a step that makes nothing but may fail.
struct Done {};

}  // namespace qrk

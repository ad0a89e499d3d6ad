// SPDX-License-Identifier: Apache-2.0
#pragma once

// The simulator's --help text. Its --bit-rate paragraph is built from the
// codec's rate list and line figures and from the models, so that it says
// what the simulator does.

#include <string>

namespace qrk::sim {

// Every option, with examples.
std::string usageText();

}  // namespace qrk::sim

// SPDX-License-Identifier: Apache-2.0
#pragma once

// A private virtual X server for one test: Xvfb on a free display number,
// with a 24-bit screen (GLX needs it) large enough for every window size the
// tests use. Stopped by its pid when the object goes.

#include <memory>
#include <string>

#include "ChildProcess.h"

namespace e2e {

class XvfbServer {
  public:
    // Starts the server and waits (bounded) until it reports its display.
    XvfbServer();

    // ":N", or empty when the server did not start (see error()).
    const std::string& display() const { return display_; }
    std::string error() const;

  private:
    std::unique_ptr<qrk::test::ChildProcess> server_;
    std::string display_;
};

}  // namespace e2e

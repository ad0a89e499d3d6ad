// SPDX-License-Identifier: Apache-2.0
#include "TransportName.h"

namespace qrk::programs {

// No default: a new transport is a warning here until it has its name.
const char* transportName(Transport transport) {
    switch (transport) {
        case Transport::Serial:
            return "serial";
        case Transport::Tcp:
            return "tcp";
    }
    return "unknown";
}

}  // namespace qrk::programs

// SPDX-License-Identifier: Apache-2.0
#pragma once

// The viewer's connection to the sensor object `urg`.

// Connects `urg` to the sensor at 115200 baud and returns once it is ready to
// deliver scans. When it cannot be connected, prints "UrgCtrl::connect: "
// followed by the library's reason as one line on standard output and ends
// the process with status 1. Blocks for at most CONNECT_BUDGET (1.9 s).
void initLaser();

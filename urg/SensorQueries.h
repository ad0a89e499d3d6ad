// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a program asks of an open session besides its scans: who the sensor
// is (VV), how it is (II), and leaving it with the laser off.

#include <urg/SensorInfo.h>

#include "Deadline.h"
#include "Result.h"
#include "SensorSession.h"

namespace qrk {

// Asks VV (once: some units fall silent when it is repeated) and takes the
// model from the parameters the session read. Only while no stream runs.
// Blocks until the reply or `deadline`. Fails as SensorSession::ask() does,
// told as the session tells it.
Result<SensorIdentity> readIdentity(SensorSession& session, Deadline deadline);

// Asks II. Only while no stream runs. Blocks until the reply or `deadline`.
// Fails as SensorSession::ask() does, told as the session tells it.
Result<SensorState> readState(SensorSession& session, Deadline deadline);

// Closes the session (QT, waiting for its reply until `deadline`, then the
// line). A sensor that has answered before but not QT now is StopUnanswered
// (its laser may still be on); a link that has gone is LinkLost, told as the
// session tells it.
Result<Done> switchOff(SensorSession& session, Deadline deadline);

}  // namespace qrk

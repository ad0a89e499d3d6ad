// SPDX-License-Identifier: Apache-2.0
#pragma once

// Finding the sensor on a link before anything else is said to it: whether
// anything answers, and on a serial line at which bit rate, and asking a
// sensor found at another rate than the one wanted to change to it.

#include "Deadline.h"
#include "LineSpeed.h"
#include "Result.h"
#include "ScipCodec.h"
#include "ScipLink.h"

namespace qrk {

// The rates findSensor tries on a serial line besides the one the line is
// set to, most likely first: the sensor's own default, then what hosts
// usually ask for.
inline constexpr long FALLBACK_RATES_BPS[] = {scip::POWER_UP_BIT_RATE_BPS, 115200, 57600, 38400};

// What the probing found.
struct SensorFound {
    long foundAtBps = 0;        // the rate the sensor answered at; 0 on a link without one
    bool stopAnswered = false;  // QT was answered at the rate the line runs at now
    // Found by bytes of a long reply still crossing the line (a stream left
    // running on a slow line), none of them complete yet.
    bool midReply = false;
};

// Probes with QT and, when that gets no sane answer, SCIP2.0; any
// well-formed reply counts, a scan of a stream left running included. On a
// serial line (`speed` not null) it probes first at the rate the line is set
// to, then, while nothing sane answers, at 19200 bit/s (the sensor's own
// default), 115200, 57600 and 38400, skipping the one tried first, and round
// again until `deadline`; the line is left at the rate that answered. There a
// long run of bytes that can only be SCIP text counts too (midReply). Over a
// network it probes until `deadline`. Blocks until an answer or `deadline`.
// Fails with NoReply (nothing came; detail: the rates tried, on a serial
// line), NoValidReply (bytes came, none a reply; serial: detail the rates),
// NotScip2 (the same over a network), LinkLost, or as setBitRate() when the
// line cannot be set to a rate.
Result<SensorFound> findSensor(ScipLink& link, LineSpeed* speed, Deadline deadline);

// Asks a sensor found at another rate than `wantedBps` to change to it (SS),
// reads the whole reply at the old rate and only then sets the line to the
// new one. A sensor that cannot (status 02 or 04), says it is there already
// (03), or does not answer stays at the rate it was found at, as does one
// asked for a rate SS cannot name. Returns what is true afterwards. Blocks
// until the reply or `deadline`. Fails with LinkLost, or as setBitRate().
Result<SensorFound> switchBitRate(ScipLink& link, LineSpeed& speed, long wantedBps,
                                  SensorFound found, Deadline deadline);

}  // namespace qrk

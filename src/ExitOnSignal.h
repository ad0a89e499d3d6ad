// SPDX-License-Identifier: Apache-2.0
#pragma once

// The ways out by signal: SIGINT (Ctrl-C), SIGTERM (kill, a service manager)
// and SIGHUP (the terminal closed) stop the sensor's scan stream before the
// process ends, and the process still ends by that signal, so a shell or a
// service manager sees the same status as from the default action (128 + the
// signal's number).
//
// The signals are blocked and taken as events (programs/StopSignals.h), so
// none interrupts a call. The frame looks for one right after capture
// returns and then leaves through exit(): the normal exit
// sequence destroys `urg`, which stops the stream with its short bounded
// wait, and last of all the process raises the recorded signal again with its
// default action. SIGKILL cannot be caught and stays as it is.

// Blocks the three signals to take them as events (a signal the process was
// started with ignored, as under nohup, stays ignored) and registers the
// final re-raise with atexit. Must run before `urg` is constructed, so that
// the re-raise comes after urg's destructor. Returns true, so that it can
// initialise a static variable.
bool handleStopSignals();

// Does nothing when none of the three signals has arrived. Otherwise ends the
// process as described above and does not return.
void endIfStopSignalReceived();
